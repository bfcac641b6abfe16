// nerb-sm: makes an installation, and serves it.

#include <fmt/format.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "host/Container.h"
#include "host/Installer.h"
#include "host/StopSignals.h"
#include "platform/crypto/Crypto.h"

namespace {

/// The terminal's state before its echo was switched off; a signal handler needs it too.
termios visibleTerminal;

void showInput()
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &visibleTerminal);
}

void hideInput()
{
    ::tcgetattr(STDIN_FILENO, &visibleTerminal);
    std::signal(SIGINT, [](int signal) {
        showInput();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    });
    termios hidden = visibleTerminal;
    hidden.c_lflag = (hidden.c_lflag & ~ECHO) | ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
}

/// Asked twice at a terminal. Piped, it is the first line, and a second line must repeat it.
void readPassword(std::string& password)
{
    const bool isTerminal = ::isatty(STDIN_FILENO) != 0;
    Nerb::Secret repeated;
    if (isTerminal) {
        hideInput();
        std::cerr << "Password for Administrator: ";
    }
    std::getline(std::cin, password);
    if (isTerminal) {
        std::cerr << "Again: ";
    }
    const bool isRepeated = static_cast<bool>(std::getline(std::cin, repeated.text));
    if (isTerminal) {
        showInput();
    }
    if (password.empty()) {
        throw std::runtime_error(
            "the administrator's password is empty: type it twice at the prompt, or pipe it in "
            "as the first line of standard input");
    }
    if ((isTerminal || isRepeated) && password != repeated.text) {
        throw std::runtime_error("the two passwords differ");
    }
}

/// `text` as a shell reads it back.
std::string quotedForShell(const std::string& text)
{
    if (!text.empty() &&
        text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=:,@%") ==
            std::string::npos) {
        return text;
    }
    std::string quoted = "'";
    for (const char character : text) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

/// `command` started this program, as the caller can type it again where he stands: its own name when the path found
/// it, else the path that he typed. `run.sh` passes itself as the program's name.
void runInstall(const std::string& command, const std::string& root, const Nerb::Sql::Address& postgres)
{
    Nerb::Secret password;
    readPassword(password.text);
    Nerb::InstallOptions options;
    if (!postgres.name.empty()) {
        options.database = postgres;
        const char* databasePassword = std::getenv("PGPASSWORD");
        options.database->password = databasePassword ? databasePassword : "";
    }
    Nerb::install(root, password.text, options);
    std::cout << "Installed in " << root << ". Start it with: " << command << " serve " << quotedForShell(root) << '\n';
}

void runServe(const std::string& root)
{
    Nerb::StopSignals stopSignals;
    const Nerb::Container container(root, Nerb::Container::defaultParameters(),
                                    [](const std::string& sentence) { std::cerr << "nerb-sm: " + sentence + '\n'; });
    stopSignals.started();
    std::cout << "Serving " << root << std::endl;
    stopSignals.wait();
}

int run(int argc, char** argv)
{
    const std::string command = quotedForShell(argc > 0 ? argv[0] : "nerb-sm");
    std::string root;
    Nerb::Sql::Address postgres{Nerb::Sql::kPostgres};

    CLI::App app("The security-management server.", "nerb-sm");
    app.require_subcommand(1);
    app.failure_message([&command](const CLI::App* parsed, const CLI::Error& error) {
        if (!parsed->get_subcommands().empty()) {
            return CLI::FailureMessage::simple(parsed, error);
        }
        return fmt::format(
            "nerb-sm: give a subcommand: install DIR makes an installation, and serve DIR runs it (see {} "
            "--help)\n",
            command);
    });

    CLI::App* install = app.add_subcommand("install", "Make an installation: settings, texts, keys and database.");
    install->add_option("DIR", root, "A new or empty folder")->required();
    CLI::Option* database = install->add_option("--postgresql", postgres.name,
                                                "Use this existing, empty UTF8 PostgreSQL database, not SQLite");
    install
        ->add_option("--server", postgres.server,
                     "Its host (port 5432 or PGPORT) or socket folder, or a libpq connection string: \"host=H port=N\"")
        ->needs(database);
    install->add_option("--user", postgres.user, "Its user; the password is taken from PGPASSWORD")->needs(database);
    install->footer(
        "The first password of Administrator is asked for twice, or read from standard input: the first "
        "line, and a second that repeats it, if there is one.");
    install->callback([&] { runInstall(command, root, postgres); });

    CLI::App* serve = app.add_subcommand("serve", "Run the service until SIGINT or SIGTERM.");
    serve->add_option("DIR", root, "The installation's folder")->required();
    serve->callback([&] { runServe(root); });

    CLI11_PARSE(app, argc, argv);
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "nerb-sm: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
}
