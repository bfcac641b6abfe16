/*
 * Moves the access grants of one class to another, translating each granted command through a map
 * that a separately loaded library provides. `applyProvidersMap` reads the type numbers from both
 * class names, asks the library for the map and hands it to `upgradeNEAccess`. There the commands
 * become access bits, and `rewriteGrants` replaces the grants that hold a mapped bit. Having no
 * map to apply counts as success; false means that a class was unknown or the database failed once
 * a map was given.
 */
#include "domain/topology/AccessUpgrade.h"

#include <ace/DLL.h>

#include <memory>
#include <optional>

#include "access/AccessCache.h"
#include "access/AccessCenter.h"
#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "platform/inventory/NEAccessUpdateMapProvider.h"
#include "platform/log/Trace.h"
#include "platform/os/Root.h"
#include "runtime/Text.h"
#include "statictype/SOType.h"

namespace Nerbsm {

namespace {

using CommandMap = NEAccessUpdateMapProvider::CommandMap;
using Rows = AccessCenter::Rows;

// Symbol looked up in the library. It must be a function without arguments that returns a new
// provider, because the cast below can't check its type.
constexpr char kFactory[] = "create";

struct TypeNumbers {
    std::int32_t type = 0;
    std::int32_t subType = 0;
};

// Splits at the first underscore: "123_45" gives type 123 and sub-type 45. A name whose parts
// aren't numbers gives nothing, which the caller takes as no upgrade needed.
std::optional<TypeNumbers> findTidAndSubTid(const std::string& className)
{
    const std::size_t joint = className.find('_');
    const std::string type = className.substr(0, joint);
    // Without this test a name lacking an underscore would yield itself as sub-type, because `npos
    // + 1` wraps round to 0.
    const std::string subType = joint == className.npos ? "" : className.substr(joint + 1);
    if (!SMGlobalInfo::isDigit(type) || !SMGlobalInfo::isDigit(subType)) {
        return std::nullopt;
    }
    return TypeNumbers{toInt(type), toInt(subType)};
}

/// A fresh provider, or null. Its library stays loaded.
std::unique_ptr<NEAccessUpdateMapProvider> loadAndCreateNEAccessUpdateMapProvider()
{
    if (Nerb::rootPath().empty()) {
        SM_TRACE(Failure, "DomainManagerImpl::loadAndCreateNEAccessUpdateMapProvider NERB_ROOT is NULL \n");
        return nullptr;
    }
    // ACE_DLL_SUFFIX is a string literal that joins the file name at compile time and gives the
    // platform's library ending.
    const std::filesystem::path file = Nerb::rootPath() / "lib/updateNEAccess" ACE_DLL_SUFFIX;
    ACE_DLL library;
    // The last argument tells ACE not to close the library when `library` is destroyed. The
    // provider's code lives in it, so closing it on return would leave the provider's methods and
    // destructor pointing at unloaded code.
    if (!std::filesystem::exists(file) || library.open(file.c_str(), ACE_DEFAULT_SHLIB_MODE, false) != 0) {
        SM_TRACE(Failure, "DomainManagerImpl::loadAndCreateNEAccessUpdateMapProvider LoadLibrary failed(%s)\n", file);
        return nullptr;
    }
    SM_TRACE(Failure, "DomainManagerImpl::loadAndCreateNEAccessUpdateMapProvider: Open dll success.\n");
    const auto create = reinterpret_cast<NEAccessUpdateMapProvider* (*)()>(library.symbol(kFactory));
    // A library that loads but doesn't export the factory is treated like a missing one.
    if (!create) {
        SM_TRACE(Failure, "DomainManagerImpl::loadAndCreateNEAccessUpdateMapProvider>>Get func symbol:%s fail",
                 kFactory);
        return nullptr;
    }
    // Takes ownership of what the factory returns. That may be null, so callers must test it.
    std::unique_ptr<NEAccessUpdateMapProvider> provider(create());
    SM_TRACE(Failure,
             "DomainManagerImpl::loadAndCreateNEAccessUpdateMapProvider>>createNEAccessUpdateMapProvider success.\n");
    return provider;
}

/// Nothing for an unknown class. Throws SM_DB_ERROR.
std::optional<std::int32_t> getIDfromStaticTypeTable(const std::string& className)
{
    SM_TRACE(Detail, "DomainManagerImpl::getIDfromStaticTypeTable>>SOClassName: %s", className);
    // Stays -1 when the query succeeds without finding the class. That keeps an unknown class
    // apart from a failed query, which throws.
    std::int32_t classID = -1;
    if (SMDBEngine::getIDfromStaticTypeTable(className, classID) != STATUS_OK) {
        SM_TRACE(Failure, "DomainManagerImpl::upgradeNEAccess>>getIDfromStaticTypeTable fail.");
        throw SM_DB_ERROR("");
    }
    SM_TRACE(Detail, "DomainManagerImpl::getIDfromStaticTypeTable Success.");
    return classID == -1 ? std::nullopt : std::optional(classID);
}

/// Nothing when the class has no such command. Throws SM_DB_ERROR.
std::optional<int> bitOf(const std::string& className, std::int32_t command)
{
    const std::string accessName = std::to_string(command);
    SM_TRACE(Detail, "DomainManagerImpl::getSOTypeAndAccessBitFromStaticInfo>>SOClassName: %s, AccessName: %s",
             className, accessName);
    std::int32_t classType = 0;
    std::int32_t bit = -1;
    std::int32_t accessID = 0;
    if (SMDBEngine::getSOTypeAndAccessBitFromStaticInfo(className, accessName, classType, bit, accessID) != STATUS_OK) {
        SM_TRACE(Failure, "DomainManagerImpl::upgradeNEAccess>>getSOTypeAndAccessBitFromStaticInfo fail.");
        throw SM_DB_ERROR("");
    }
    SM_TRACE(Detail, "DomainManagerImpl::getSOTypeAndAccessBitFromStaticInfo Success.");
    // Valid bits start at 1, and an access id of 0 means none was found. Bit 7 with access id 0
    // gives nothing, and so does bit 0 with any id.
    return bit < 1 || accessID == 0 ? std::nullopt : std::optional(bit);
}

/// The command map in terms of access bits, without the commands that their classes lack.
std::map<int, std::vector<int>> bitsOf(const CommandMap& commands, const std::string& oldClass,
                                       const std::string& newClass)
{
    std::map<int, std::vector<int>> bits;
    for (const auto& [oldCommand, newCommands] : commands) {
        SM_TRACE(Failure, "DomainManagerImpl::upgradeNEAccess>>OldCmdID given by product is %s", oldCommand);
        const std::optional<int> oldBit = bitOf(oldClass, oldCommand);
        if (!oldBit) {
            SM_TRACE(Failure,
                     "DomainManagerImpl::upgradeNEAccess>>Can not find Access bit or ID for OldClass and OldCmdID");
            // An old command without a bit can't occur in a stored grant, so it is skipped and the
            // rest of the map still applies.
            continue;
        }
        // The entry is made before the new commands are looked up, so an old bit may map to an
        // empty list. That means the command has no successor, which differs from a bit that isn't
        // in the map.
        std::vector<int>& newBits = bits[*oldBit];
        for (const std::int32_t newCommand : newCommands) {
            SM_TRACE(Failure, "DomainManagerImpl::upgradeNEAccess>>NewCmdID given by product is %s", newCommand);
            if (const std::optional<int> newBit = bitOf(newClass, newCommand)) {
                newBits.push_back(*newBit);
            } else {
                SM_TRACE(Failure,
                         "DomainManagerImpl::upgradeNEAccess>>Can not find Access bit or ID for NewClass and NewCmdID");
            }
        }
    }
    return bits;
}

/// The words that replace a grant's; nothing when it holds no mapped command and so stays as it is.
std::optional<AccessSegments> remapped(const AccessSegments& words, const std::map<int, std::vector<int>>& bits)
{
    // Empty until the first mapped bit is found, which keeps "no mapped command" apart from
    // "mapped to nothing". With bits {3: {5, 6}, 4: {}}, a grant holding 3 becomes 5 and 6, one
    // holding only 4 becomes empty words, and one holding only 9 gives nothing.
    std::optional<AccessSegments> replacement;
    for (const auto& [oldBit, newBits] : bits) {
        if (!SOType::checkByAccessBit(words, oldBit)) {
            continue;
        }
        // Starts from empty words and not from a copy of the old ones, since bits of the old class
        // have no meaning in the new one. Later matches add to the same words.
        AccessSegments& segments = replacement ? *replacement : replacement.emplace();
        for (const int newBit : newBits) {
            const AccessBitPlace place(newBit);
            // Combined with OR, because several new bits may fall into the same word and different
            // old bits may lead to the same new one.
            segments[place.segment][place.word] |= place.mask;
        }
    }
    return replacement;
}

/// Throws SM_DB_ERROR.
void rewriteGrants(std::int32_t oldClassID, std::int32_t newClassID, const std::map<int, std::vector<int>>& bits)
{
    const AccessCenter& engine = *AccessCenterSingleton::instance();
    // Loads the grants before the access cache is searched for those of the old class.
    SMManagerBase::handleSMDBResult(engine.loadAllAccess(kNoTransaction));
    Rows grants;
    AccessCacheSingleton::instance()->findAccessBySOType(oldClassID, grants);

    // Both lists are filled first and written in one call after the loop, so nothing is stored
    // while the grants are still being worked out.
    Rows deleted;
    Rows inserted;
    for (const DBContentOfAccess& grant : grants) {
        if (const std::optional<AccessSegments> words = remapped(grant.ACC, bits)) {
            SM_TRACE(Failure, "DomainManagerImpl::upgradeNEAccess>>GroupID to change Access is %d", grant.GroupID);
            SM_TRACE(Failure, "DomainManagerImpl::upgradeNEAccess>>SOID to change Access is %s", grant.SOID);
            deleted.push_back(grant);
            // When no new bit results, the old grant is deleted without a replacement, so no grant
            // with empty words is stored.
            if (!words->empty()) {
                // The object and the group stay the same; the class and the words change.
                inserted.push_back({newClassID, grant.SOID, grant.GroupID, *words, 1});
            }
        }
    }
    SMManagerBase::handleSMDBResult(engine.updateGroupAccess(deleted, inserted, kNoTransaction));
}

// The handler covers the whole body, so a database failure in a lookup or in the rewriting becomes
// false. Other exceptions pass through to the caller.
bool upgradeNEAccess(const std::string& oldClass, const std::string& newClass, const CommandMap& commands)
try {
    SM_TRACE(Progress, "DomainManagerImpl::upgradeNEAccess>>upgradeNEAccess Start OldClass %s,NewClas %s ", oldClass,
             newClass);
    const std::optional<std::int32_t> oldID = getIDfromStaticTypeTable(oldClass);
    const std::optional<std::int32_t> newID = getIDfromStaticTypeTable(newClass);
    // Both classes must be known, since the old id finds the grants and the new id goes into their
    // replacements.
    if (!oldID || !newID) {
        SM_TRACE(Failure, "DomainManagerImpl::upgradeNEAccess>>Can not find OldID or NewID for OldClass and NewClass");
        SM_TRACE(Failure, "DomainManagerImpl::upgradeNEAccess>>OldID:%d  NewID:%d  OldClassName:%s  NewClassName:%s",
                 oldID.value_or(-1), newID.value_or(-1), oldClass, newClass);
        return false;
    }
    SM_TRACE(Failure, "DomainManagerImpl::upgradeNEAccess>>OldID as per OldClass is %d", *oldID);
    SM_TRACE(Failure, "DomainManagerImpl::upgradeNEAccess>>NewID As per NewClass is %d", *newID);

    // The map is fully translated before `rewriteGrants` starts, so a database failure during the
    // translation leaves the grants as they were.
    rewriteGrants(*oldID, *newID, bitsOf(commands, oldClass, newClass));
    SM_TRACE(Detail, "DomainManagerImpl::upgradeNEAccess Success.");
    return true;
} catch (const SM_DB_ERROR&) {
    return false;
}

} // namespace

// Returns true when there is nothing to apply: a class name without type numbers, no provider, or
// a provider that gives no map for this pair. Otherwise the result is that of `upgradeNEAccess`.
bool applyProvidersMap(const std::string& oldClass, const std::string& newClass)
{
    const std::optional<TypeNumbers> from = findTidAndSubTid(oldClass);
    const std::optional<TypeNumbers> to = findTidAndSubTid(newClass);
    if (!from || !to) {
        return true;
    }
    const auto provider = loadAndCreateNEAccessUpdateMapProvider();
    CommandMap commands;
    // The null test comes first, so the provider is asked only if it exists. `commands` is used
    // further on only after the provider has answered `kMapGiven`.
    if (!provider || provider->getAccessUpdateMap(from->type, from->subType, to->type, to->subType, commands) !=
                         NEAccessUpdateMapProvider::kMapGiven) {
        return true;
    }
    SM_TRACE(Progress, "DomainManagerImpl::do_modifyNEAttrSeq>>getAccessUpdateMap  Success");
    return upgradeNEAccess(oldClass, newClass, commands);
}

} // namespace Nerbsm
