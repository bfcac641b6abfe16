#pragma once

#include <string>
#include <string_view>

namespace Nerb {

/// Where an operator gives what a connection to a PostgreSQL server uses.
struct ConnectionSource {
    std::string_view server;   ///< the host, the port and the rest, as "--server"
    std::string_view password; ///< the user's password, as "PGPASSWORD"
    std::string_view database; ///< the database's name
    std::string_view user;     ///< the user who connects; empty for libpq's choice, the one whose rights it has
};

/// What to do about a failed connection or statement, from the database's own words `said`; a request to check
/// `source.server` when they name no cause that is known.
std::string adviceFor(std::string_view said, const ConnectionSource& source);

/// Where the operator mends the database entry that the service serves from: "the database entry in …/system.xml".
std::string entryIn();

/// `adviceFor` a connection that the service made from its database entry, to `database` as `user`.
std::string adviceForEntry(std::string_view said, std::string_view database, std::string_view user = {});

/// True when the database's words `said` refuse its user a right: the server was reached, and said no.
bool lacksARight(std::string_view said);

/// True when the database's words `said` refuse the password of its user: the server was reached, and said no.
bool refusesThePassword(std::string_view said);

/// When the database's words `said` are the server's refusal of a connection for a cause that `adviceFor` knows (the
/// server was reached, and said no): "the server of the database `database` refused the password", or "… refused the
/// connection" for any other cause; empty when they are none.
std::string refusalOf(std::string_view said, std::string_view database);

} // namespace Nerb
