#pragma once

// The frame of every change of the catalogue: lock, transaction, reload, commit, event.

#include <functional>
#include <string_view>

#include "db/core/SMDBTransactionManager.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "idl/Security.h"

namespace Nerbsm {

/// A transaction that also reloads the caches of the catalogue. Unless it is committed, both stay as they were.
/// Its owner holds `AccessMutex` for writing. Every failure is SM_DB_ERROR.
class CatalogueTransaction {
public:
    /// `operation` is the qualified name for the trace.
    explicit CatalogueTransaction(std::string_view operation);

    /// Shows the changes so far in the static-type cache. Whoever calls it changes no class or access afterwards.
    void reloadTypes();
    /// The same, and in the security-object cache.
    void reloadObjects();
    /// Reloads the types unless that is done, and the views once the commit has succeeded.
    void commit();

private:
    auto_transaction m_transaction;
    bool m_typesReloaded = false;
};

/// At once and not at the next query, since grants take their dependencies from the view cache as it is.
void reloadViews();

/// Throws SM_NOT_SINGLE_USER_MODE in any other mode. The trace names the class of the qualified `operation`.
void checkSystemMode(std::string_view operation);

void announceCatalogueChange(const wchar_t* text, const StaticTypeSeq& payload = {});

/// Runs `work` in single-user mode, under `AccessMutex` and all or nothing, and announces it.
void changeCatalogue(std::string_view operation, const wchar_t* eventText, const StaticTypeSeq& payload,
                     const std::function<void(CatalogueTransaction&)>& work);

/// The public frame of a change whose event has no payload. It passes on `Passed` beside what every change may throw.
template <class... Passed>
void guardedViewChange(const char* operation, const wchar_t* eventText, const auto& work)
{
    guarded<SM_NOT_SINGLE_USER_MODE, SM_DB_ERROR, SM_UNKNOWN_SO_CLASS, Passed...>(
        operation, [&] { changeCatalogue(operation, eventText, {}, [&](CatalogueTransaction&) { work(); }); });
}

/// The public frame of a query, which runs under `AccessMutex`.
template <class... Passed>
decltype(auto) guardedViewQuery(const char* operation, const auto& work)
{
    return guarded<Passed...>(operation, [&] {
        const ReadGuard guard(AccessMutex);
        return work();
    });
}

/// The record of a class as such, with "*" in its other names.
SecurityStaticType classRecord(SecurityObjectType classType, const wchar_t* className);

} // namespace Nerbsm
