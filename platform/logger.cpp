/*
 * Collects written text into lines, stamps them with seconds and sends them to the debugger output
 * and the file hook. LogLine and writeText go through writeSome, which keeps a partial line in
 * m_line until a line feed or the length limit; the printf-style functions build their line on the
 * stack and bypass it. Channels register on construction and unregister on destruction, and a
 * released logger lives until the last one has gone. The error box functions log their text first
 * and then pass it to Ask, which may end the process.
 */
#include "platform/logger.h"
#include "os/core/debug.h"
#include "os/core/locale.h"
#include "os/core/regular_file.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "os/core/clock.h"

namespace PlatformLib {

namespace {

// The high-resolution counter divided by its frequency: seconds since the
// counter's origin.
double monotonicSeconds()
{
    Qd::u64 count = 0;
    Qd::u64 frequency = 0;
    Qd::OsClock& clock = Qd::osRealClock();
    // A counter that fails or reports a zero frequency gives 0.0, which also avoids the division
    // by zero.
    if (!clock.counter(count) || !clock.frequency(frequency) || frequency == 0)
        return 0.0;
    return static_cast<double>(count) / static_cast<double>(frequency);
}

// Stays callable: SetSecondsSource puts monotonicSeconds back when it is given null.
LoggerBase::SecondsSource g_secondsSource = &monotonicSeconds;
SteamLogger::AskHandler g_askHandler = nullptr;
bool g_debuggerPresent = false;
void* g_sinkContext = nullptr;
SteamLogger::LineSink g_lineSink = nullptr;

constexpr char kLogFileName[] = "PLLog.log";

} // namespace

const char* EnumeLogLevelName(Qd::s32 value)
{
    static const char* const names[] = {"Release", "Test", "Debug"};
    return value >= 0 && value < 3 ? names[value] : nullptr;
}

const char* EnumeLogChanelLevelName(Qd::s32 value)
{
    static const char* const names[] = {"Off", "Minimal", "Medium", "Full"};
    return value >= 0 && value < 4 ? names[value] : nullptr;
}

LogArg::LogArg(double v)
{
    char buf[64];
    // printf takes its decimal separator from the locale; under the C locale 1.5 becomes 1.5000
    // and not 1,5000.
    Qd::OsCLocaleScope c;
    std::snprintf(buf, sizeof buf, "%.4f", v);
    text = buf;
}

void LoggerBase::SetSecondsSource(SecondsSource source) { g_secondsSource = source ? source : &monotonicSeconds; }
double LoggerBase::Seconds() { return g_secondsSource(); }

LoggerBase::LoggerBase() = default;

LoggerBase::~LoggerBase() = default;

Qd::s32 LoggerBase::writeSome(const void* data, Qd::s32 n)
{
    std::lock_guard<std::recursive_mutex> lock(m_lineLock);
    // Only a call that finds the line empty adds a prefix, and at most one: "a\nb\n" in a single
    // call emits two lines, the second without a prefix. m_inPrefix stops the nested writeSome
    // from starting a prefix of its own.
    if (!m_inPrefix && m_lineLength == 0) {
        m_inPrefix = true;
        // Seconds of the counter's own origin, narrowed to float as printed.
        float seconds = static_cast<float>(Seconds());
        char prefix[64];
        {
            Qd::OsCLocaleScope c;
            std::snprintf(prefix, sizeof prefix, "%.4f > ", static_cast<double>(seconds));
        }
        writeSome(prefix, static_cast<Qd::s32>(std::strlen(prefix)));
        m_inPrefix = false;
    }
    const char* bytes = static_cast<const char*>(data);
    for (Qd::s32 i = 0; i < n; ++i) {
        char c = bytes[i];
        m_line[m_lineLength++] = c;
        // A line is emitted at 1022 characters even without a line feed, which leaves room for the
        // terminator in the 1024-byte buffer. The rest of the text starts the next line.
        if (m_lineLength == kMaxLine || c == '\n') {
            m_line[m_lineLength] = '\0';
            DebugOutput(m_line);
            WriteLineToFile(m_line, m_lineLength);
            m_lineLength = 0;
        }
    }
    return n;
}

void LoggerBase::writeParts(std::initializer_list<std::string_view> parts)
{
    std::lock_guard<std::recursive_mutex> lock(m_lineLock);
    // An empty part is skipped because writeSome would still put a prefix on a fresh line for it.
    // The lock is held across the parts and taken again inside each write, which needs the
    // recursive mutex.
    for (std::string_view p : parts)
        if (!p.empty())
            writeText(p);
}

void LoggerBase::OpenLogFile()
{
    if (!SupportsLogFile() || m_level == 0 || IsLogFileOpen())
        return;
    // Only a regular file (or a new one) takes the log: a pipe or device
    // under its name would hold the start or swallow the lines. A failed
    // open leaves the file closed; a later SetLevel tries again.
    const Qd::OsFileHandle h = Qd::osCreateRegularFile(kLogFileName);
    if (h >= 0) {
        // Only this error gets a note; other failures leave the file closed without a message.
        m_logFile = h;
    } else if (errno == EINVAL) {
        std::string why = std::string(kLogFileName) + " is not a regular file: the log is not written to a file\n";
        DebugOutput(why.c_str());
    }
}

void LoggerBase::CloseLogFile()
{
    if (IsLogFileOpen()) {
        Qd::osFileClose(m_logFile);
        m_logFile = Qd::kOsInvalidFile;
    }
}

void LoggerBase::Release()
{
    m_releasePending = true;
    // With channels still registered, deletion waits for UnregisterChannel, since each of them
    // still has to unregister.
    if (m_channels.empty())
        DeleteSelf();
}

void LoggerBase::SetLevel(Qd::s32 level)
{
    m_level = level;
    // A new logger has level Debug but no file until this or OpenLogFile is called. Going to level
    // 0 keeps a file that is already open.
    if (!IsLogFileOpen())
        OpenLogFile();
}

void LoggerBase::RegisterChannel(LogChannel* channel)
{
    if (m_channels.size() == m_channels.capacity())
        m_channels.reserve(m_channels.empty() ? 1 : m_channels.capacity() * 2);
    m_channels.push_back(channel);
    channel->ApplyConfiguredLevel(*this);
}

void LoggerBase::UnregisterChannel(LogChannel* channel)
{
    m_channels.erase(std::remove(m_channels.begin(), m_channels.end(), channel), m_channels.end());
    // The logger may be gone after this, so nothing here may touch a member afterwards.
    if (m_releasePending && m_channels.empty())
        DeleteSelf();
}

// When names repeat, the channel registered first is found, so enabling or disabling by name
// reaches only that one.
LogChannel* LoggerBase::FindChannel(std::string_view name) const
{
    for (LogChannel* c : m_channels)
        if (c->ChannelName() == name)
            return c;
    return nullptr;
}

void LoggerBase::EnableChannel(std::string_view name)
{
    if (LogChannel* c = FindChannel(name))
        c->Enable();
}

void LoggerBase::DisableChannel(std::string_view name)
{
    if (LogChannel* c = FindChannel(name))
        c->Disable();
}

void LoggerBase::EnableAllChannels()
{
    for (LogChannel* c : m_channels)
        c->Enable();
}

void LoggerBase::DisableAllChannels()
{
    for (LogChannel* c : m_channels)
        c->Disable();
}

// Sets the levels directly, so OnEnabled and OnDisabled are not called, unlike in the enable and
// disable functions above.
void LoggerBase::SetAllChannelLevels(Qd::s32 level)
{
    for (LogChannel* c : m_channels)
        c->SetChannelLevel(level);
}

void SteamLogger::SetAskHandler(AskHandler handler) { g_askHandler = handler; }
void SteamLogger::SetDebuggerPresent(bool present) { g_debuggerPresent = present; }
void SteamLogger::SetLineSink(void* context, LineSink sink)
{
    g_sinkContext = context;
    g_lineSink = sink;
}

void SteamLogger::DebugOutput(const char* text)
{
    Qd::osDebugOutput(text);
    if (g_lineSink)
        g_lineSink(g_sinkContext, text);
}

void SteamLogger::Ask(const char* caption, const char* text, bool question)
{
    // An attached debugger counts as a yes: the program goes on without asking.
    if (question && g_debuggerPresent)
        return;
    if (!g_askHandler)
        return;
    bool yes = g_askHandler(caption, text, question);
    // Answering no to a question ends the process with status 3. The answer to a plain notice is
    // ignored.
    if (question && !yes)
        std::exit(3);
}

LogChannel::LogChannel(std::string_view name) : m_name(name)
{
    // The name and the default level are already set here; registering looks up the name and may
    // replace the level.
    SteamLogger::Instance()->RegisterChannel(this);
}

LogChannel::~LogChannel() { SteamLogger::Instance()->UnregisterChannel(this); }

void LogChannel::Enable()
{
    // Enabling goes to Minimal whatever the level was, so a channel at Full drops back.
    m_level = LogChanelMinimal;
    OnEnabled();
}

void LogChannel::Disable()
{
    m_level = LogChanelOff;
    OnDisabled();
}

void LogChannel::ApplyConfiguredLevel(LoggerBase& logger)
{
    auto it = logger.ConfiguredLevels().find(m_name);
    // A name with no configured level keeps the level it has.
    if (it != logger.ConfiguredLevels().end())
        m_level = it->second;
}

// Works in one pass, so a "%n" inside an argument is not expanded. A missing argument adds nothing
// and other % pairs are copied: "%n of %n, 50%%" with the single argument "3" gives "3 of , 50%".
std::string FormatLogText(std::string_view format, const LogArg* args, int count)
{
    std::string out;
    int next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            char d = format[i + 1];
            if (d == 'n') {
                if (next < count)
                    out += args[next].text;
                ++next;
                ++i;
                continue;
            }
            if (d == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void LogLineArgs(LoggerBase& logger, std::string_view format, const LogArg* args, int count)
{
    std::string text = FormatLogText(format, args, count);
    // The line feed makes writeSome emit the line now instead of holding it in the collector.
    text += '\n';
    logger.writeText(text);
}

void LogVPrintf(LoggerBase& logger, const char* format, va_list args)
{
    char line[1100];
    int n;
    {
        Qd::OsCLocaleScope c;
        n = std::snprintf(line, sizeof line, "%.4f > ", static_cast<double>(static_cast<float>(LoggerBase::Seconds())));
    }
    char body[1024];
    {
        Qd::OsCLocaleScope c;
        // Text past 1023 characters is cut before the line feed is added, so a cut line still ends
        // in one.
        std::vsnprintf(body, sizeof body, format, args);
    }
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%s\n", body);
    // snprintf returns the length it wanted, not what fitted; the limit keeps n within the 1099
    // characters that line can hold.
    n = std::min<int>(n, static_cast<int>(sizeof line) - 1);
    logger.DebugOutput(line);
    logger.WriteLineToFile(line, n);
}

void LogPrintf(LoggerBase& logger, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogVPrintf(logger, format, args);
    va_end(args);
}

void ErrorBoxPrintf(LoggerBase& logger, const char* caption, bool question, const char* format, ...)
{
    // At most 999 characters of text, 9 of question and the terminator make 1009, which fits in
    // 1016.
    char text[1000 + 16];
    va_list args;
    va_start(args, format);
    {
        Qd::OsCLocaleScope c;
        std::vsnprintf(text, 1000, format, args);
    }
    va_end(args);
    // Passed through "%s" so that percent signs in the finished text are not read as formats
    // again.
    LogPrintf(logger, "%s", text);
    if (question)
        std::strcat(text, "\n\nDebug ?");
    logger.Ask(caption, text, question);
}

void ErrorBoxArgs(LoggerBase& logger, bool question, std::string_view caption, std::string_view format,
                  const LogArg* args, int count)
{
    static constexpr char kQuestion[] = "\n\nDebug ?";
    std::string text = FormatLogText(format, args, count);
    // Room for the question and the terminator in a 1024-byte buffer.
    std::size_t limit = 1023 - (question ? sizeof kQuestion - 1 : 0);
    // The question takes 9 characters, so text that carries one is cut at 1014 instead of 1023.
    if (text.size() > limit)
        text.resize(limit);
    logger.writeText(text);
    logger.writeText("\n");
    if (question)
        text += kQuestion;
    std::string cap(caption.substr(0, 1023));
    logger.Ask(cap.c_str(), text.c_str(), question);
}

} // namespace PlatformLib
