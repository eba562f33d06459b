// The parse context of the shader-source readers: the current file name and
// line, and the collected error text. A message is appended as
// "file:line: message\n".
#pragma once
#include "engine/core/string.h"

#include <string>

namespace Qd {

class ShaderParseContext {
public:
    ShaderParseContext() = default;
    ShaderParseContext(PureString fileName, s32 line) : m_line(line) { setFileName(fileName); }

    void setFileName(PureString name) { m_fileName.assign(name.data ? name.data : "", name.data ? name.length : 0); }
    const std::string& fileName() const { return m_fileName; }
    s32 line() const { return m_line; }
    void setLine(s32 line) { m_line = line; }
    // One more line read; the count stops at the largest value instead of wrapping.
    void countLine()
    {
        if (m_line < 0x7FFFFFFF)
            ++m_line;
    }
    const std::string& errorText() const { return m_errorText; }

    void reportError(const std::string& message)
    {
        m_errorText += m_fileName;
        m_errorText += ':';
        m_errorText += std::to_string(m_line);
        m_errorText += ": ";
        m_errorText += message;
        m_errorText += '\n';
    }

private:
    std::string m_fileName;
    s32 m_line = 0;
    std::string m_errorText;
};

inline void qdReportParseError(const std::string& message, ShaderParseContext& context) { context.reportError(message); }

} // namespace Qd
