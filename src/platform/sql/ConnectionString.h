#pragma once

// How a PostgreSQL server is named: a host, a socket folder, or a libpq connection string or URI.

#include <string>
#include <string_view>

#include "platform/sql/Database.h"

namespace Nerb::Sql {

/// True when libpq reads `server` as a connection string or URI, false when it names a host or a socket folder.
bool isConnectionString(std::string_view server);

/// Throws `SAException`, quoting no piece of `server`, when libpq cannot read it or would read pieces of its
/// credentials as a host, a port or a database: an "@" in a host, a "/" in the password of a URI, or
/// `user:password@host` without a scheme.
void checkServer(const std::string& server);

/// The database that `server` names with `dbname`; empty when it names none, or when `checkServer` refuses it, so that
/// no piece of credentials that libpq would misread is given.
std::string databaseNamedIn(const std::string& server);

/// The first line of `message`, which libpq gave about a connection to `address`, with each whole occurrence of a
/// secret inside a quoted piece replaced: of its password, of the secret options of its server, and of what its server
/// holds where credentials stand, as libpq read it or not. libpq quotes every value of the options that it echoes;
/// an occurrence outside its quotes is its own words, or a number, by chance, and stands whole.
std::string withoutSecrets(std::string_view message, const Address& address);

/// `address`, a PostgreSQL one, with every option that libpq would take from the environment or from a service file,
/// and the port, written into its server, so that it connects alike wherever it is used. The user and the password move
/// to their own members unless these are set, which libpq lets win; the server then holds neither, nor the database's
/// name. Throws `SAException` as `checkServer` does.
Address pinned(Address address);

} // namespace Nerb::Sql
