// nerb-sm: makes an installation, and serves it.

#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>

#include "host/Container.h"
#include "host/Installer.h"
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

void readPassword(std::string& password)
{
    if (!::isatty(STDIN_FILENO)) {
        std::getline(std::cin, password);
        return;
    }
    Nerb::Secret repeated;
    hideInput();
    std::cerr << "Password for Administrator: ";
    std::getline(std::cin, password);
    std::cerr << "Again: ";
    std::getline(std::cin, repeated.text);
    showInput();
    if (password != repeated.text) {
        throw std::runtime_error("the two passwords differ");
    }
}

void runInstall(const std::string& root, const Nerb::Sql::Address& postgres)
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
    std::cout << "Installed in " << root << ". Start it with: nerb-sm serve " << root << '\n';
}

void runServe(const std::string& root)
{
    // Blocked before any thread starts, so that only the wait below receives them.
    sigset_t stopSignals;
    ::sigemptyset(&stopSignals);
    ::sigaddset(&stopSignals, SIGINT);
    ::sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const Nerb::Container container(root);
    std::cout << "Serving " << root << std::endl;
    int received = 0;
    ::sigwait(&stopSignals, &received);
}

int run(int argc, char** argv)
{
    std::string root;
    Nerb::Sql::Address postgres{Nerb::Sql::kPostgres};

    CLI::App app("The security-management server.", "nerb-sm");
    app.require_subcommand(1);

    CLI::App* install = app.add_subcommand("install", "Make an installation: settings, texts, keys and database.");
    install->add_option("DIR", root, "A new or empty folder")->required();
    CLI::Option* database =
        install->add_option("--postgresql", postgres.name, "Use this existing, empty PostgreSQL database, not SQLite");
    install->add_option("--server", postgres.server, "Its host, or a libpq connection string")->needs(database);
    install->add_option("--user", postgres.user, "Its user; the password is taken from PGPASSWORD")->needs(database);
    install->footer("The first password of Administrator is asked for, or read as one line of standard input.");
    install->callback([&] { runInstall(root, postgres); });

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
