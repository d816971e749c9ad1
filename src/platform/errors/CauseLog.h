#pragma once
// The one line through which the program tells whoever looks after the
// machine why something was refused or failed: "tolvex: <cause>". The
// operator's message box says only what the operator needs.
#include <string>
#include <string_view>

namespace tolvex::platform {

// How the bytes of a line are read where it is shown: UTF-8 on a POSIX
// terminal or log, the ANSI code page (GBK) on Windows' console and in its
// debugger's output.
enum class LineEncoding { Utf8, Gbk };

// The cause as one line that shows what it holds and does nothing else:
// what would end the line or steer a terminal is written out instead.
// Tab, LF and CR become \t, \n and \r, every other C0 control and DEL
// \xNN; a byte that starts no character of `encoding` \xNN; in UTF-8 the
// C1 controls, the line and paragraph separators and the characters that
// reorder text (bidirectional embeddings, overrides and isolates) \uNNNN.
// Everything else, a backslash included, stays as it is.
std::string OneLine(std::string_view cause, LineEncoding encoding);

// Writes "tolvex: <cause as one line>" and a line break to the standard
// error stream (and, on Windows, to the debugger's output); nothing for an
// empty cause. The cause may come from anywhere: a file name, a server's
// message, another program's output.
void WriteCause(std::string_view cause);

} // namespace tolvex::platform
