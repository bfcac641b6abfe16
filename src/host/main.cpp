// nerb-sm: makes an installation, and serves it.

#include <fmt/format.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>

#include "host/Container.h"
#include "host/FirstPassword.h"
#include "host/Installer.h"
#include "host/StopSignals.h"
#include "platform/crypto/Crypto.h"
#include "platform/sql/ConnectionString.h"

namespace {

/// The terminal's state before its echo was switched off; a signal handler needs it too.
termios visibleTerminal;

// Puts back the state that `hideInput` saved, so that must have run first.
void showInput()
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &visibleTerminal);
}

// The order matters: the state is saved, then the handler is set, and only then does the echo go
// off. An interrupt at any point after that finds a state to restore.
void hideInput()
{
    ::tcgetattr(STDIN_FILENO, &visibleTerminal);
    // Restores the echo, then raises the signal again with its default action, so that the process
    // still ends by SIGINT and its parent can see that. A handler cannot capture anything, which
    // is why the saved state is a global.
    std::signal(SIGINT, [](int signal) {
        showInput();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    });
    termios hidden = visibleTerminal;
    // ECHONL still shows the line break of the Enter key, so the next prompt starts on a line of
    // its own.
    hidden.c_lflag = (hidden.c_lflag & ~ECHO) | ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
}

/// A command line that asks for what cannot be.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Tells a wrong command line from a failure of the work itself, which exits with EXIT_FAILURE.
constexpr int kUsageFailure = 2;

/// Reads one line, without the CR that a line typed on another system ends in.
bool readLine(std::string& line)
{
    // False only when nothing could be read: a last line without a line break still counts as
    // read.
    const bool isRead = static_cast<bool>(std::getline(std::cin, line));
    // Left in place, the CR would make `checkTyped` refuse the password as one with a control
    // character.
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    return isRead;
}

void checkTyped(const std::string& password)
{
    if (password.empty()) {
        throw std::runtime_error(
            "the administrator's password is empty: type it twice at the prompt, or pipe it in "
            "as the first line of standard input");
    }
    // Taken as unsigned char because `iscntrl` is undefined for negative values, which the bytes
    // of non-ASCII letters can be where char is signed.
    if (std::ranges::any_of(password, [](unsigned char character) { return std::iscntrl(character) != 0; })) {
        throw std::runtime_error(
            "the administrator's password holds a control character, such as a tab: type it without one");
    }
}

/// Hides what is typed at the terminal while it lives.
struct HiddenInput {
    HiddenInput() { hideInput(); }
    ~HiddenInput() { showInput(); }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
};

/// Asked twice at a terminal, where the policy judges it before it is asked again. Piped, it is the first line, and a
/// second line must repeat it.
void readPassword(std::string& password)
{
    const bool isTerminal = ::isatty(STDIN_FILENO) != 0;
    // Filled only at a terminal, as there is no echo to switch off on a pipe. Its destructor
    // brings the echo back on each way out, the exceptions below included.
    std::optional<HiddenInput> hidden;
    if (isTerminal) {
        hidden.emplace();
        std::cerr << "Password for Administrator: ";
    }
    // The result can be ignored: at the end of input the password stays empty, and `checkTyped`
    // refuses that.
    readLine(password);
    checkTyped(password);
    if (isTerminal) {
        Nerb::checkFirstPassword(password);
        std::cerr << "Again: ";
    }
    Nerb::Secret repeated;
    const bool isRepeated = readLine(repeated.text);
    // At a terminal the second entry always counts, so ending the input there is a mismatch.
    // Piped, "pw" alone is accepted, while "pw" followed by an empty line is refused, since that
    // second line was read and differs.
    if ((isTerminal || isRepeated) && password != repeated.text) {
        throw std::runtime_error("the two passwords differ: type the same one twice");
    }
}

/// `text` as a shell reads it back.
std::string quotedForShell(const std::string& text)
{
    // An empty text must not be returned bare, as the shell would drop the argument altogether.
    if (!text.empty() &&
        text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=:,@%") ==
            std::string::npos) {
        return text;
    }
    std::string quoted = "'";
    for (const char character : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

/// What the command line gave.
struct Arguments {
    // Both subcommands fill this one field; at most one of them is parsed in a run.
    std::string root;
    Nerb::Sql::Address postgres{Nerb::Sql::kPostgres};
    const CLI::App* install = nullptr;
};

/// Refuses an empty value of an option that was given: an empty shell variable, most likely.
void checkNotEmpty(const CLI::App& install, const char* option, const std::string& value)
{
    // The count tells an option given as "" from one left out; the value is empty in both cases.
    if (install.count(option) != 0 && value.empty()) {
        throw UsageError(
            fmt::format("nerb-sm install: {} is given an empty value: name what it asks for, or leave "
                        "it out (see nerb-sm install --help)",
                        option));
    }
}

void checkRoot(const std::string& subcommand, const std::string& root)
{
    // CLI11's `required` is met by an empty argument, so that case is caught here.
    if (root.empty()) {
        throw UsageError(fmt::format("nerb-sm {}: DIR is empty: name the installation's folder", subcommand));
    }
}

/// `command` started this program, as the caller can type it again where he stands: its own name when the path found
/// it, else the path that he typed. `run.sh` passes itself as the program's name.
void runInstall(const std::string& command, const Arguments& arguments)
{
    checkRoot("install", arguments.root);
    for (const auto& [option, value] :
         {std::pair<const char*, const std::string&>{"--postgresql", arguments.postgres.name},
          {"--server", arguments.postgres.server},
          {"--user", arguments.postgres.user}}) {
        checkNotEmpty(*arguments.install, option, value);
    }
    Nerb::InstallOptions options;
    // Without a name `options.database` stays unset, which selects the default SQLite file.
    if (!arguments.postgres.name.empty()) {
        options.database = arguments.postgres;
        const char* databasePassword = std::getenv("PGPASSWORD");
        // `getenv` gives null for an unset variable, and a std::string must not be made from null.
        options.database->password = databasePassword ? databasePassword : "";
    }
    // Made before the password is asked for, so that an unfit folder or database is reported
    // before anyone types. If the password is then refused, the destructor leaves both as they
    // were.
    Nerb::Installation installation(arguments.root, options);
    // Only a notice, since the name from --postgresql wins: --server "host=h dbname=a" with
    // --postgresql b installs into b.
    if (const std::string named = Nerb::Sql::databaseNamedIn(arguments.postgres.server);
        !named.empty() && named != arguments.postgres.name) {
        std::cerr << fmt::format(
            "nerb-sm: --server names the database {} with dbname; the installation uses {}, "
            "which --postgresql names\n",
            named, arguments.postgres.name);
    }
    Nerb::Secret password;
    readPassword(password.text);
    installation.complete(password.text);
    // `command` was already quoted in `run`; only the folder still needs it.
    std::cout << "Installed in " << arguments.root << ". Start it with: " << command << " serve "
              << quotedForShell(arguments.root) << '\n';
}

void runServe(const std::string& root)
{
    // Must come before the container: threads inherit the signal mask of the one that starts them.
    // Being declared first, it is also destroyed last, so the signals stay blocked in this thread
    // while the container shuts down, and a second Ctrl-C does not cut that short.
    Nerb::StopSignals stopSignals;
    const Nerb::Container container(root, Nerb::Container::defaultParameters(),
                                    [](const std::string& sentence) { std::cerr << "nerb-sm: " + sentence + '\n'; });
    // Only now is the container whole. A signal before this line ends the process at once, SIGTERM
    // with exit code 143 (128 + 15); after it, `wait` returns and the container is destroyed in
    // order.
    stopSignals.started();
    // Flushed at once, so that a program reading the output through a pipe sees the line while the
    // service runs.
    std::cout << "Serving " << root << std::endl;
    stopSignals.wait();
}

constexpr char kGiveSubcommand[] = "give a subcommand: install DIR makes an installation, and serve DIR runs it";

/// A parse error of CLI11 as one sentence that says what to do.
std::string sentenceFor(const std::string& command, const CLI::App& app, const CLI::ParseError& error)
{
    // Holds the subcommands found on the command line; with none, the error belongs to the program
    // itself and the sentence names no subcommand.
    const std::vector<CLI::App*> subcommands = app.get_subcommands();
    const bool isTop = subcommands.empty();
    const std::string subcommand = isTop ? "" : " " + subcommands.front()->get_name();
    const std::string what = error.what();
    std::string sentence = what;
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // The first word that was not expected, in the order typed; CLI11's message lists them backwards.
        const std::vector<std::string> extras = isTop ? app.remaining(true) : subcommands.front()->remaining(true);
        const std::string named = extras.empty() ? what.substr(what.find(':') + 2) : extras.front();
        sentence = isTop ? fmt::format("{} is neither a subcommand nor an option; {}", named, kGiveSubcommand)
                         : fmt::format("{} is neither one of its options nor an argument that it takes", named);
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // Keeps what stands before the first colon, the option's name: a message that starts with
        // "--user:" becomes "--user needs a value".
        sentence = what.substr(0, what.find(':')) + " needs a value";
    }
    return fmt::format("nerb-sm{}: {} (see {}{} --help)", subcommand, sentence, command, subcommand);
}

int run(int argc, char** argv)
{
    const std::string command = quotedForShell(argc > 0 ? argv[0] : "nerb-sm");
    Arguments arguments;

    CLI::App app("The security-management server.", "nerb-sm");
    // Zero is allowed so that a missing subcommand passes the parser and gets this program's own
    // sentence further down.
    app.require_subcommand(0, 1);
    app.set_version_flag(
        "--version", [] { return "nerb-sm " NERB_PACKAGE_VERSION "\n" + Nerb::Container::moduleVersion(); },
        "Print the version of the package and that of the security module, and exit");

    CLI::App* install = app.add_subcommand("install", "Make an installation: settings, texts, keys and database.");
    install->add_option("DIR", arguments.root, "A new or empty folder")->required();
    CLI::Option* database = install->add_option("--postgresql", arguments.postgres.name,
                                                "Use this existing, empty UTF8 PostgreSQL database, not SQLite");
    // `needs` makes --server or --user without --postgresql a parse error, so these values are not
    // silently ignored on an SQLite install.
    install
        ->add_option("--server", arguments.postgres.server,
                     "Its host or socket folder, or a libpq connection string: \"host=H port=N\". What libpq takes "
                     "from PGHOST, PGPORT and the like is kept with it")
        ->needs(database);
    install->add_option("--user", arguments.postgres.user, "Its user; the password is taken from PGPASSWORD")
        ->needs(database);
    install->footer(
        "The first password of Administrator is asked for twice, or read from standard input: the first "
        "line, and a second that repeats it, if there is one.");
    arguments.install = install;

    CLI::App* serve = app.add_subcommand("serve", "Run the service until SIGINT, SIGTERM or SIGHUP.");
    serve->add_option("DIR", arguments.root, "The installation's folder")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& success) {
        // --help and --version arrive as exceptions too; `exit` prints their text and gives 0.
        // Success derives from ParseError, so it has to be caught first.
        return app.exit(success);
    } catch (const CLI::ParseError& error) {
        throw UsageError(sentenceFor(command, app, error));
    }
    if (install->parsed()) {
        runInstall(command, arguments);
    } else if (!serve->parsed()) {
        throw UsageError(fmt::format("nerb-sm: {} (see {} --help)", kGiveSubcommand, command));
    } else {
        checkRoot("serve", arguments.root);
        runServe(arguments.root);
    }
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const UsageError& error) {
        // Caught before std::exception, from which it derives. Its sentence already begins with
        // the program's name, so none is added, unlike below.
        std::cerr << error.what() << '\n';
        return kUsageFailure;
    } catch (const std::exception& error) {
        std::cerr << "nerb-sm: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
}
