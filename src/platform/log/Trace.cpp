/*
 * Writes the trace log and the system log through two spdlog loggers that LogFiles opens and
 * closes. Both kinds of entry go through formatTrace, which escapes the arguments, and then
 * through append, which stamps the time. A null logger means that its log is closed or could not
 * be opened, and its lines are dropped. The two pointers have no lock, so they must not change
 * while another thread logs.
 */
#include "platform/log/Trace.h"

#include <fcntl.h>
#include <fmt/args.h>
#include <fmt/printf.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <sys/stat.h>

#include "platform/log/SystemLog.h"
#include "platform/os/Clock.h"
#include "platform/os/Files.h"
#include "platform/os/Utf8.h"

namespace Nerb {
namespace {

// This is 10,485,760 bytes. With nine old files beside the current one, a log takes up to about
// 100 MiB.
constexpr std::size_t kFileBytes = 10 << 20;
constexpr std::size_t kOldFiles = 9;

std::unique_ptr<spdlog::logger> traceLog;
std::unique_ptr<spdlog::logger> systemLog;

/// A log file, like every other file of the installation, is its user's alone, from the moment it is made.
spdlog::file_event_handlers privateFiles()
{
    spdlog::file_event_handlers handlers;
    handlers.before_open = [](const spdlog::filename_t& file) {
        // Makes the file with its narrow mode before spdlog opens it, so that the process's umask
        // cannot leave it readable to others for a moment.
        const Descriptor made(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
    };
    // The mode given to open() counts only for a new file, so one that was already there is
    // narrowed here.
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* stream) {
        ::fchmod(::fileno(stream), S_IRUSR | S_IWUSR);
    };
    return handlers;
}

std::unique_ptr<spdlog::logger> openLog(const std::filesystem::path& file) noexcept
try {
    auto sink =
        std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file, kFileBytes, kOldFiles, false, privateFiles());
    auto log = std::make_unique<spdlog::logger>(file.stem(), std::move(sink));
    log->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %v");
    // Replaces spdlog's own handler, which would print to stderr.
    log->set_error_handler([](const std::string&) {});
    // Lines are logged at this level, so each is flushed as it is written.
    log->flush_on(spdlog::level::info);
    return log;
} catch (const std::exception&) {
    return nullptr;
}

void append(spdlog::logger& log, const std::string& line)
{
    const spdlog::log_clock::time_point now{std::chrono::milliseconds(Clock::nowMillis())};
    // The line goes in as a finished message, so braces in it are not taken for placeholders.
    log.log(now, {}, spdlog::level::info, line);
}

std::string printable(std::string_view text)
{
    std::string out;
    for (const char byte : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would be escaped. A line feed becomes \x0A.
        if (static_cast<unsigned char>(byte) < ' ' || byte == '\x7F') {
            out += fmt::format("\\x{:02X}", static_cast<int>(byte));
        } else {
            out += byte;
        }
    }
    return out;
}

std::string printable(std::wstring_view text)
{
    return printable(narrow(text));
}

// Numbers stay numbers, so that conversions such as %d can still apply to them.
template <class Number>
requires std::is_arithmetic_v<Number> Number printable(Number number)
{
    return number;
}

} // namespace

std::string formatTrace(std::string_view format, std::initializer_list<TraceArgument> arguments)
{
    fmt::dynamic_format_arg_store<fmt::printf_context> store;
    for (const TraceArgument& argument : arguments) {
        std::visit([&](auto value) { store.push_back(printable(value)); }, argument.value());
    }
    try {
        return fmt::vsprintf(fmt::string_view(format), store);
    } catch (const fmt::format_error&) {
        // Too few arguments, for one, end up here: "%d %d" with the single argument 5 gives "%d %d
        // [5]", so the values are not lost.
        std::string line = printable(format);
        for (const TraceArgument& argument : arguments) {
            std::visit([&](auto value) { line += fmt::format(" [{}]", printable(value)); }, argument.value());
        }
        return line;
    }
}

std::atomic<TraceLevel> TraceClient::s_lowest{TraceLevel::Failure};

void TraceClient::write(int module, TraceLevel level, std::string_view format,
                        std::initializer_list<TraceArgument> arguments) noexcept
try {
    if (traceLog) {
        // A Failure line of module 21 starts with "21 L5", after the time and the thread.
        append(*traceLog, fmt::format("{} L{} {}", module, static_cast<int>(level), formatTrace(format, arguments)));
    }
} catch (const std::exception&) {
    // A line that cannot be written must not fail the work that it describes.
}

LogFiles::LogFiles(const std::filesystem::path& root)
{
    traceLog = openLog(root / "var/log/trace.log");
    systemLog = openLog(root / "var/log/system.log");
}

LogFiles::~LogFiles()
{
    traceLog.reset();
    systemLog.reset();
    // Puts the starting level back, so that lower levels stop at the comparison in SM_TRACE.
    TraceClient::setLevel(TraceLevel::Failure);
}

} // namespace Nerb

void Nerb_LOG(int level, std::wstring_view category, int logId, int flag, std::wstring_view detail) noexcept
try {
    if (Nerb::systemLog) {
        Nerb::append(*Nerb::systemLog, Nerb::formatTrace("id=%d level=%d flag=%d category=\"%s\" %s",
                                                         {logId, level, flag, category, detail}));
    }
} catch (const std::exception&) {
    // As for the trace log.
}
