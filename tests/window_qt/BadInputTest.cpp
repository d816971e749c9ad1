// Awkward input through the real Qt window, the real stores and a real
// connection: a clear message or the ordinary behaviour, never a crash, a
// half-written store or a value with '?' in place of a character.
#include "QtWindowTest.h"

#include "platform/codepage/Codepage.h"
#include "settings/IniStore.h"
#include "settings/RegistryStore.h"
#include "TdsTestServer.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvex::platform::qt {

namespace {

class BadInput : public QtWindowTest {
protected:
    void SetUp() override {
        OpenWindow();
        frmset->ADOConnection2().SetConnectTimeout(std::chrono::seconds(5));

        // A good test first, so that Save is there as the operator finds it.
        Edit(controls::tserver)->setText(QString::fromStdString("127.0.0.1," + std::to_string(server.Port())));
        Edit(controls::tdate)->setText("master");
        Edit(controls::tsa)->setText("sa");
        Edit(controls::tpass)->setText("secret");
        Click(controls::BitBtn1);
        ASSERT_EQ(messages, QStringList{QString::fromUtf8("数据库测试正常")});
        ASSERT_TRUE(form->Control(controls::BitBtn2)->isEnabled());
        messages.clear();
    }
    // Errors apart: an input mistake must never come as one.
    void Caught(MessageKind kind, const QString&, const QString& text) override {
        (kind == MessageKind::Error ? errors : messages).push_back(text);
    }

    void ChooseIniFile() { QTest::mouseClick(form->Control(controls::R2), Qt::LeftButton, {}, QPoint(5, 8)); }
    bool SaveEnabled() const { return form->Control(controls::BitBtn2)->isEnabled(); }

    test::TdsTestServer server{{}};
    QStringList errors;
};

TEST_F(BadInput, TextGbkCannotRepresentIsRefusedWithAMessageNamingTheFieldAndNothingIsWritten) {
    const std::string hiveBefore = test::ReadBytes(stores.Hive());
    const struct {
        ControlName field;
        const char* name;
    } fields[] = {{controls::tserver, "服务器名"},
                  {controls::tdate, "数据库名"},
                  {controls::tsa, "登陆账号"},
                  {controls::tpass, "登陆密码"},
                  {controls::treport, "报表路径"}};
    for (const auto& [field, name] : fields) {
        for (bool iniFile : {false, true}) {
            SCOPED_TRACE(std::string(field.View()) + (iniFile ? " into the INI file" : " into the registry"));
            messages.clear();
            const QString before = Edit(field)->text();
            Edit(field)->setText(QString::fromUtf8("x\xF0\x9F\x98\x80y")); // an emoji between two letters
            if (iniFile) ChooseIniFile();
            Click(controls::BitBtn2);
            EXPECT_EQ(messages,
                      QStringList{QString::fromUtf8("“%1”中有系统代码页无法表示的字符").arg(QString::fromUtf8(name))});
            EXPECT_TRUE(errors.isEmpty());
            EXPECT_TRUE(SaveEnabled());
            EXPECT_FALSE(std::filesystem::exists(stores.IniFile()));
            EXPECT_EQ(test::ReadBytes(stores.Hive()), hiveBefore);
            Edit(field)->setText(before);
            QTest::mouseClick(form->Control(controls::R1), Qt::LeftButton, {}, QPoint(5, 8));
        }
    }
    // Test reads the four connection fields: the same message, no connection
    // attempt. The report path it does not read never stops it.
    Edit(controls::tsa)->setText(QString::fromUtf8("\xF0\x9F\x98\x80"));
    messages.clear();
    Click(controls::BitBtn1);
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("“登陆账号”中有系统代码页无法表示的字符")});
    EXPECT_EQ(server.Logins().size(), 1u);
    Edit(controls::tsa)->setText("sa");
    Edit(controls::treport)->setText(QString::fromUtf8("\xF0\x9F\x98\x80"));
    messages.clear();
    Click(controls::BitBtn1);
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("数据库测试正常")});
    EXPECT_EQ(server.Logins().size(), 2u);
    EXPECT_TRUE(errors.isEmpty());
}

// A field takes a pasted text whole, line breaks included; saving it into
// the INI file is refused by name, since the entry would split there.
TEST_F(BadInput, APastedLineBreakNeverSplitsAnEntry) {
    QApplication::clipboard()->setText("db1\r\n[injected]\r\nkey=value");
    Edit(controls::tdate)->clear();
    Edit(controls::tdate)->paste();
    ASSERT_EQ(Edit(controls::tdate)->text().toStdString(), "db1\r\n[injected]\r\nkey=value");

    // The pasted text, a lone line feed or carriage return in any field, and
    // a NUL, which would end the value as early.
    const struct {
        ControlName field;
        QString value; // empty: as pasted
        const char* name;
    } cases[] = {{controls::tdate, {}, "数据库名"},
                 {controls::tserver, "db01\nkey=value", "服务器名"},
                 {controls::treport, "D:\\r.rpt\r[injected]", "报表路径"},
                 {controls::tpass, QString("se") + QChar(0) + "cret", "登陆密码"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = Edit(c.field)->text();
        if (!c.value.isEmpty()) Edit(c.field)->setText(c.value);
        messages.clear();
        ChooseIniFile();
        Click(controls::BitBtn2);
        EXPECT_EQ(messages.join('\n').toStdString(), "“" + std::string(c.name) + "”中有换行，无法写入系统文件");
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_FALSE(std::filesystem::exists(stores.IniFile()));
        EXPECT_TRUE(SaveEnabled());
        Edit(c.field)->setText(c.field == controls::tdate ? QString("master") : before);
    }
    // The registry keeps a line break: the same value is saved there as it is.
    Edit(controls::tdate)->clear();
    Edit(controls::tdate)->paste();
    QTest::mouseClick(form->Control(controls::R1), Qt::LeftButton, {}, QPoint(5, 8));
    Click(controls::BitBtn2);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(SaveEnabled());
    EXPECT_EQ(LoadFromRegistry().Database, "db1\r\n[injected]\r\nkey=value");
}

TEST_F(BadInput, LongChineseAndBlankValuesAreStoredExactlyOrRefusedByTheCheck) {
    const QString chinese = QString::fromUtf8("报表\\二〇二六年");
    const std::string longText(100 * 1024, 'x');
    // Typed after the good test: Save takes the texts as they are then.
    auto typeAndSave = [this, &chinese, &longText] {
        Edit(controls::tdate)->setText(QString::fromStdString(longText));
        Edit(controls::treport)->setText(chinese);
        Click(controls::BitBtn2);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_FALSE(SaveEnabled());
    };
    typeAndSave(); // into the registry, which holds any length
    const ConnectionSettings saved = LoadFromRegistry();
    EXPECT_EQ(saved.Database.size(), longText.size());
    EXPECT_TRUE(saved.Database == longText);
    EXPECT_EQ(QString::fromStdU16String(platform::AnsiToUtf16(saved.ReportPath)), chinese);

    Edit(controls::tdate)->setText("master");
    Click(controls::BitBtn1);
    ChooseIniFile();
    typeAndSave(); // into the INI file: written whole, read back as 2047 bytes
    EXPECT_NE(test::ReadBytes(stores.IniFile()).find("\r\ndata=" + longText + "\r\n"), std::string::npos);
    const ConnectionSettings fromIni = LoadFromIniFile();
    EXPECT_TRUE(fromIni.Database == std::string(2047, 'x'));
    EXPECT_EQ(fromIni.ReportPath, saved.ReportPath);

    Edit(controls::tdate)->setText("master");
    Click(controls::BitBtn1);
    messages.clear();
    Edit(controls::tserver)->setText("   \t ");
    Click(controls::BitBtn2);
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("服务器名不能为空")});
    EXPECT_TRUE(SaveEnabled());
}

} // namespace
} // namespace tolvex::platform::qt
