#pragma once
// Small models of the two parsers that read the ODBC connection string on
// the way to FreeTDS: unixODBC's driver manager (2.3.11), which picks the
// driver by DRIVER/DSN and reads FILEDSN and SAVEFILE, and the FreeTDS
// driver (1.3), which reads everything else. Written from their documented
// behaviour and from what they were seen to do; tests/dbconn checks both
// against the real libraries on a table of cases.
//
// Each returns the keyword/value pairs in the order read, keywords as
// written (both compare them case-insensitively).
//
// And a model of unixODBC's odbc.ini reader, through which FreeTDS reads
// the data source the program writes for itself.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex::model {

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// unixODBC: blanks, tabs and ';' before a keyword are skipped; the keyword
// runs to the next '=' (';' included: "A;B=x" is the keyword "A;B") and
// keeps trailing blanks; a value starting with '{' runs to the first '}'
// not doubled, "}}" standing for '}' (unclosed: to the end), and the next
// keyword starts right after it; any other value runs to the next ';',
// blanks kept.
inline Pairs DriverManagerPairs(std::u16string_view text) {
    Pairs pairs;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u';')) ++i;
        const std::size_t equals = text.find(u'=', i);
        if (i == n || equals == std::u16string_view::npos) break;
        std::u16string keyword(text.substr(i, equals - i));
        i = equals + 1;
        std::u16string value;
        if (i < n && text[i] == u'{') {
            for (++i; i < n; ++i) {
                if (text[i] != u'}') {
                    value += text[i];
                } else if (i + 1 < n && text[i + 1] == u'}') {
                    value += u'}';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else {
            const std::size_t end = std::min(text.find(u';', i), n);
            value = text.substr(i, end - i);
            i = end;
        }
        pairs.emplace_back(std::move(keyword), std::move(value));
    }
    return pairs;
}

// FreeTDS: the keyword runs from after leading blanks to the next '='; a
// value starting with '{' runs to the first '}' that a ';' follows (none:
// to the end of the string, closing brace included), any other to the next
// ';'. Then one '}' and one ';' are passed over.
inline Pairs FreeTdsPairs(std::u16string_view text) {
    Pairs pairs;
    std::size_t p = 0;
    const std::size_t n = text.size();
    while (p < n) {
        const std::size_t equals = text.find(u'=', p);
        if (equals == std::u16string_view::npos) break;
        while (p < equals && text[p] == u' ') ++p;
        std::u16string keyword(text.substr(p, equals - p));
        p = equals + 1;
        std::size_t end = n;
        if (p < n && text[p] == u'{') {
            ++p;
            for (std::size_t at = text.find(u'}', p); at != std::u16string_view::npos; at = text.find(u'}', at + 1)) {
                if (at + 1 < n && text[at + 1] == u';') {
                    end = at;
                    break;
                }
            }
        } else {
            end = std::min(text.find(u';', p), n);
        }
        pairs.emplace_back(std::move(keyword), std::u16string(text.substr(p, end - p)));
        p = end;
        if (p >= n) break;
        if (text[p] == u'}') ++p;
        ++p;
    }
    return pairs;
}

// The pairs with their keywords in upper case (ASCII), for comparing.
inline Pairs Folded(Pairs pairs) {
    for (auto& [keyword, value] : pairs) {
        for (char16_t& c : keyword) {
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return pairs;
}

// unixODBC's odbc.ini reader: lines end at '\n'; each line is trimmed of
// blanks (spaces, tabs, '\r', '\v', '\f'); an empty line, or one starting
// with '#' or ';', is a comment; one starting with '[' opens the section
// named up to the next ']' (the first section only where '[' is the line's
// very first character: any other line before it leaves the whole file
// unread); any other holds an entry, its name up to the first '=' and its
// value after it, both trimmed. Returns the sections in
// order, each with its entries, names and values as UTF-8 bytes.
using IniEntries = std::vector<std::pair<std::string, std::string>>;
using IniSections = std::vector<std::pair<std::string, IniEntries>>;

inline std::string_view IniTrim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

inline IniSections IniFile(std::string_view text) {
    IniSections sections;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view raw = text.substr(0, end);
        const std::string_view line = IniTrim(raw);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (sections.empty() && raw.front() != '[') return {};
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            sections.emplace_back(std::string(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)),
                                  IniEntries{});
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string_view name = IniTrim(line.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : IniTrim(line.substr(equals + 1));
        sections.back().second.emplace_back(std::string(name), std::string(value));
    }
    return sections;
}

} // namespace tolvex::model
