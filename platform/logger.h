// The platform's own logger: lines prefixed with the high-resolution seconds
// and " > ", cut at 1022 characters, sent to the debugger output. Components
// with their own switch and verbosity register as named channels.
#pragma once
#include "engine/core/types.h"
#include "os/core/file.h"
#include "platform/singleton.h"
#include <cstdarg>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace PlatformLib {

enum eLogLevel : Qd::s32 { LogLevelRelease = 0, LogLevelTest = 1, LogLevelDebug = 2 };
enum eLogChanelLevel : Qd::s32 { LogChanelOff = 0, LogChanelMinimal = 1, LogChanelMedium = 2, LogChanelFull = 3 };

// Names of the two level enumerations; null outside their ranges.
const char* EnumeLogLevelName(Qd::s32 value);
const char* EnumeLogChanelLevelName(Qd::s32 value);

class LogChannel;

class LoggerBase {
public:
    static constexpr Qd::s32 kMaxLine = 1022;

    LoggerBase();
    virtual ~LoggerBase();

    // Output-stream operations.
    virtual void close() {}
    virtual Qd::s32 writeSome(const void* data, Qd::s32 n);
    virtual void write(const void* data, Qd::s32 n) { writeSome(data, n); }
    virtual Qd::s64 position() { return 0; }

    virtual void OpenLogFile();
    virtual void WriteLineToFile(const char* text, Qd::s32 length) {}
    virtual void DebugOutput(const char* text) = 0;
    virtual void Ask(const char* caption, const char* text, bool question) {}
    virtual bool SupportsLogFile() const { return false; }
    virtual void CloseLogFile();
    virtual void Open() {}
    virtual void Release();

    void SetLevel(Qd::s32 level);
    Qd::s32 Level() const { return m_level; }
    bool IsLogFileOpen() const { return m_logFile != Qd::kOsInvalidFile; }

    void RegisterChannel(LogChannel* channel);
    void UnregisterChannel(LogChannel* channel);
    LogChannel* FindChannel(std::string_view name) const;
    void EnableChannel(std::string_view name);
    void DisableChannel(std::string_view name);
    void EnableAllChannels();
    void DisableAllChannels();
    void SetAllChannelLevels(Qd::s32 level);
    Qd::s32 ChannelCount() const { return static_cast<Qd::s32>(m_channels.size()); }

    // Channel levels by name, applied when a channel registers.
    std::map<std::string, Qd::s32>& ConfiguredLevels() { return m_configuredLevels; }

    // Writes text as it stands (no line feed added).
    void writeText(std::string_view text) { writeSome(text.data(), static_cast<Qd::s32>(text.size())); }
    // Writes the parts one after another with no other writer between them,
    // so a line written from another thread arrives whole.
    void writeParts(std::initializer_list<std::string_view> parts);

    // Seconds source for the line prefix; replaceable for tests.
    using SecondsSource = double (*)();
    static void SetSecondsSource(SecondsSource source);
    static double Seconds();

protected:
    // Called when a released logger loses its last channel.
    virtual void DeleteSelf() { delete this; }

private:
    // Engine sections log from loader threads too: the line collector is
    // shared, so its writers take turns (recursive: the prefix goes through
    // the collector itself).
    std::recursive_mutex m_lineLock;
    Qd::s32 m_lineLength = 0;
    char m_line[1024] = {};
    Qd::OsFileHandle m_logFile = Qd::kOsInvalidFile;
    std::map<std::string, Qd::s32> m_configuredLevels;
    std::vector<LogChannel*> m_channels;
    Qd::s32 m_level = LogLevelDebug;
    bool m_inPrefix = false;
    bool m_releasePending = false;
};

// The program's logger. Questions go to an installed handler (the application
// shows a box); with none, the text only reaches the debugger output.
class SteamLogger : public LoggerBase, public Singleton<SteamLogger> {
public:
    // Answers true for "yes" (or a plain notice acknowledged).
    using AskHandler = bool (*)(const char* caption, const char* text, bool question);
    static void SetAskHandler(AskHandler handler);
    // Whether a debugger is attached; a question is then skipped.
    static void SetDebuggerPresent(bool present);

    void DebugOutput(const char* text) override;
    void Ask(const char* caption, const char* text, bool question) override;
    bool SupportsLogFile() const override { return true; }
    // Sink for tests: every emitted line is also handed here.
    using LineSink = void (*)(void* context, const char* line);
    static void SetLineSink(void* context, LineSink sink);
};

class LogChannel {
public:
    explicit LogChannel(std::string_view name);
    virtual void OnEnabled() {}
    virtual void OnDisabled() {}
    virtual ~LogChannel();

    void Enable();
    void Disable();
    void ApplyConfiguredLevel(LoggerBase& logger);

    const std::string& ChannelName() const { return m_name; }
    Qd::s32 ChannelLevel() const { return m_level; }
    void SetChannelLevel(Qd::s32 level) { m_level = level; }

private:
    std::string m_name;
    Qd::s32 m_level = LogChanelMinimal;
};

// One argument of LogLine/ErrorBox: its text form.
struct LogArg {
    std::string text;
    LogArg(const char* s) : text(s ? s : "") {}
    LogArg(std::string_view s) : text(s) {}
    LogArg(const std::string& s) : text(s) {}
    LogArg(Qd::s32 v) : text(std::to_string(v)) {}
    LogArg(Qd::u32 v) : text(std::to_string(v)) {}
    LogArg(Qd::s64 v) : text(std::to_string(v)) {}
    LogArg(Qd::u64 v) : text(std::to_string(v)) {}
    LogArg(double v);
};

// Expands "%n" with the next argument and "%%" with "%".
std::string FormatLogText(std::string_view format, const LogArg* args, int count);

// Writes the formatted line and "\n" into the logger.
void LogLineArgs(LoggerBase& logger, std::string_view format, const LogArg* args, int count);
template <class... A>
void LogLine(LoggerBase& logger, std::string_view format, const A&... a)
{
    const LogArg args[sizeof...(A) + 1] = {LogArg(a)..., LogArg("")};
    LogLineArgs(logger, format, args, static_cast<int>(sizeof...(A)));
}

// Builds one prefixed line outside the line collector.
void LogPrintf(LoggerBase& logger, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogVPrintf(LoggerBase& logger, const char* format, va_list args);
void ErrorBoxPrintf(LoggerBase& logger, const char* caption, bool question, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void ErrorBoxArgs(LoggerBase& logger, bool question, std::string_view caption, std::string_view format,
                  const LogArg* args, int count);
template <class... A>
void ErrorBox(LoggerBase& logger, bool question, std::string_view caption, std::string_view format, const A&... a)
{
    const LogArg args[sizeof...(A) + 1] = {LogArg(a)..., LogArg("")};
    ErrorBoxArgs(logger, question, caption, format, args, static_cast<int>(sizeof...(A)));
}

} // namespace PlatformLib
