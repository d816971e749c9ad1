// The browser's answer read exactly: real-shaped answers give their
// instances, anything else is refused whole.
#include "platform/discovery/BrowserProtocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform::discovery {
namespace {

std::vector<std::uint8_t> Datagram(const std::string& data) {
    const std::string whole =
        std::string{'\x05', static_cast<char>(data.size() & 0xFF), static_cast<char>(data.size() >> 8)} + data;
    return {whole.begin(), whole.end()};
}

const std::string kDefault = "ServerName;DB01;InstanceName;MSSQLSERVER;IsClustered;No;Version;16.0.1000.6;"
                             "tcp;1433;np;\\\\DB01\\pipe\\sql\\query;;";
const std::string kDefaultInOrder = "ServerName;DB01;InstanceName;MSSQLSERVER;IsClustered;No;Version;16.0.1000.6;"
                                    "np;\\\\DB01\\pipe\\sql\\query;tcp;1433;;";
const std::string kExpress = "ServerName;DB01;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.5;"
                             "np;\\\\DB01\\pipe\\MSSQL$SQLEXPRESS\\sql\\query;tcp;49733;;";
const std::string kCluster = "ServerName;VCLUS;InstanceName;PROD;IsClustered;Yes;Version;13.0.5026.0;tcp;1500;;";
const std::string kNoTcp = "ServerName;DB01;InstanceName;PIPES;IsClustered;No;Version;14.0.1000.169;"
                           "np;\\\\DB01\\pipe\\MSSQL$PIPES\\sql\\query;;";
const std::string kEverything = "ServerName;OLD;InstanceName;ALL;IsClustered;no;Version;8.00.194;np;\\\\OLD\\pipe;"
                                "tcp;2000;via;OLD,0:1433;rpc;OLD;spx;OLDSPX;adsp;OLDADSP;bv;i1;g1;i2;g2;org;;";

TEST(BrowserAnswer, RealShapedAnswersGiveTheirInstances) {
    const BrowsedInstance express{"DB01", "SQLEXPRESS", false, "15.0.2000.5", 49733};
    const struct {
        const char* name;
        std::string data;
        std::vector<BrowsedInstance> instances;
    } cases[] = {
        {"no instance", "", {}},
        {"default instance, np then tcp", kDefaultInOrder, {{"DB01", "MSSQLSERVER", false, "16.0.1000.6", 1433}}},
        {"two instances, \";;\" between them",
         kDefaultInOrder + kExpress,
         {{"DB01", "MSSQLSERVER", false, "16.0.1000.6", 1433}, express}},
        {"clustered", kCluster, {{"VCLUS", "PROD", true, "13.0.5026.0", 1500}}},
        {"named pipes only", kNoTcp, {{"DB01", "PIPES", false, "14.0.1000.169", std::nullopt}}},
        {"every protocol, keywords in any case", kEverything, {{"OLD", "ALL", false, "8.00.194", 2000}}},
        {"keywords in other case",
         "SERVERNAME;db02;instancename;A;isclustered;YES;VERSION;1;TCP;1;;",
         {{"db02", "A", true, "1", 1}}},
        {"GBK server name",
         "ServerName;\xB7\xFE\xCE\xF1;InstanceName;X;IsClustered;No;Version;9.0;tcp;65535;;",
         {{"\xB7\xFE\xCE\xF1", "X", false, "9.0", 65535}}},
        {"255-byte names",
         "ServerName;" + std::string(255, 'S') + ";InstanceName;" + std::string(255, 'I') +
             ";IsClustered;No;Version;1234567890123456;;",
         {{std::string(255, 'S'), std::string(255, 'I'), false, "1234567890123456", std::nullopt}}},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseAnswer(Datagram(c.data));
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(*parsed, c.instances) << c.name;
    }
}

TEST(BrowserAnswer, AnythingMalformedIsRefusedWhole) {
    const std::string head = "ServerName;DB01;InstanceName;A;IsClustered;No;Version;16.0;";
    const struct {
        const char* name;
        std::vector<std::uint8_t> datagram;
    } cases[] = {
        {"empty datagram", {}},
        {"type only", {0x05}},
        {"no length's second byte", {0x05, 0x00}},
        {"wrong type",
         [] {
             auto d = Datagram(kExpress);
             d[0] = 0x04;
             return d;
         }()},
        {"length one short",
         [] {
             auto d = Datagram(kExpress);
             d.pop_back();
             return d;
         }()},
        {"length one long",
         [] {
             auto d = Datagram(kExpress);
             d.push_back(';');
             return d;
         }()},
        {"length counts too much",
         [] {
             auto d = Datagram(kExpress);
             d[1] += 1;
             return d;
         }()},
        {"second record cut", Datagram(kExpress + "ServerName;DB01;InstanceName")},
        {"no \";;\" at the end", Datagram(kExpress.substr(0, kExpress.size() - 1))},
        {"no ';' at all", Datagram("ServerName")},
        {"fields out of order", Datagram("InstanceName;A;ServerName;DB01;IsClustered;No;Version;16.0;;")},
        {"IsClustered neither Yes nor No", Datagram("ServerName;DB01;InstanceName;A;IsClustered;Maybe;Version;1;;")},
        {"empty server name", Datagram("ServerName;;InstanceName;A;IsClustered;No;Version;16.0;;")},
        {"empty instance name", Datagram("ServerName;X;InstanceName;;IsClustered;No;Version;16.0;;")},
        {"server name of 256 bytes",
         Datagram("ServerName;" + std::string(256, 'S') + ";InstanceName;A;IsClustered;No;Version;1;;")},
        {"version of 17 bytes", Datagram("ServerName;X;InstanceName;A;IsClustered;No;Version;12345678901234567;;")},
        {"version with a letter", Datagram("ServerName;X;InstanceName;A;IsClustered;No;Version;16.0a;;")},
        {"empty version", Datagram("ServerName;X;InstanceName;A;IsClustered;No;Version;;;")},
        {"port 0", Datagram(head + "tcp;0;;")},
        {"port 65536", Datagram(head + "tcp;65536;;")},
        {"port of six digits", Datagram(head + "tcp;001433;;")},
        {"port with a sign", Datagram(head + "tcp;+1433;;")},
        {"empty port", Datagram(head + "tcp;;;")},
        {"tcp before np", Datagram(kDefault)},
        {"tcp twice", Datagram(head + "tcp;1433;tcp;1434;;")},
        {"unknown protocol", Datagram(head + "http;80;;")},
        {"bv short of its five fields", Datagram(head + "bv;i1;g1;;")},
        {"control character in a name", Datagram("ServerName;D\nB;InstanceName;A;IsClustered;No;Version;1;;")},
        {"NUL in a name", Datagram(std::string("ServerName;D\0B;InstanceName;A;IsClustered;No;Version;1;;", 57))},
        {"bytes after the last record", Datagram(kExpress + "x")},
        {"a third ';'", Datagram(kExpress + ";")},
        {"one good record, one bad", Datagram(kExpress + head + "tcp;x;;")},
    };
    for (const auto& c : cases) EXPECT_FALSE(ParseAnswer(c.datagram)) << c.name;
}

TEST(BrowserAnswer, TheLargestAnswerIsReadAndOneByteMoreIsNot) {
    // RESP_SIZE counts up to 65535: records filling it exactly are read.
    std::string data;
    const std::string record = "ServerName;S;InstanceName;I;IsClustered;No;Version;1;;"; // 54 bytes
    while (data.size() + record.size() <= 65535 - 255) data += record;
    const std::string filler = "ServerName;S;InstanceName;";
    const std::string tail = ";IsClustered;No;Version;1;;";
    data += filler + std::string(65535 - data.size() - filler.size() - tail.size(), 'I') + tail;
    ASSERT_EQ(data.size(), 65535u);
    const auto parsed = ParseAnswer(Datagram(data));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), (data.size() - 255) / record.size() + 1);

    // The socket hands back one byte beyond the largest answer when cut.
    auto cut = Datagram(data);
    cut.push_back(';');
    EXPECT_FALSE(ParseAnswer(cut));
}

TEST(BrowserRequests, AreTheOneByteExRequests) {
    EXPECT_EQ(BroadcastRequest(), std::vector<std::uint8_t>{0x02});
    EXPECT_EQ(UnicastRequest(), std::vector<std::uint8_t>{0x03});
}

} // namespace
} // namespace tolvex::platform::discovery
