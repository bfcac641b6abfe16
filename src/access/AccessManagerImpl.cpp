/*
 * Answers which accesses a token's operator or a named user holds, giving one result per request
 * in request order, or a single combined yes or no. Each public check runs its do_ counterpart
 * inside `guarded`; that one takes the groups from the session or the user relations, resolves the
 * requests into `Requests`, and lets one `AccessDecision` decide them together. Locks are taken
 * before groups and objects are read and stay held until the answers are ready. `init` creates the
 * `AccessCenter` that the decisions rely on, so it has to precede the checks.
 */
#include "access/AccessManagerImpl.h"

#include <algorithm>
#include <forward_list>
#include <memory>

#include "access/AccessCenter.h"
#include "access/AccessDecision.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "framework/token/SMToken.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Conversions.h"
#include "runtime/records/Names.h"
#include "session/SessionCenter.h"
#include "statictype/SecurityObjectCache.h"
#include "user/groups/SubResMgr.h"

namespace Nerbsm {
namespace {

using Answers = std::unique_ptr<CheckingResults>;

// Guards the trace texts that are costly to build, with a name lookup per group or a line per
// request.
bool isTracing()
{
    return Nerb::TraceClient::isOn(Nerb::TraceLevel::Progress);
}

/// The requests of one call in the decision's terms. They refer to the caller's texts, and own only the internal OIDs
/// of applications' objects.
class Requests {
public:
    /// For the super user, a request whose class cannot be looked up stays as it is.
    Requests(std::size_t count, bool superUser) : m_superUser(superUser) { m_requests.reserve(count); }

    // Delegates first, so that the space is reserved before the loop adds one entry per request.
    Requests(const AccessInfoSeq& requests, bool superUser) : Requests(requests.length(), superUser)
    {
        for (const AccessInfo& request : requests) {
            add({SecurityObjType::getIClassType(request.so.classType), request.so.className.in(), request.so.oid.in(),
                 request.accessName.in()});
        }
    }

    // A copy's views would still point into the `m_oids` of the source and dangle once that is
    // gone.
    Requests(const Requests&) = delete;
    Requests& operator=(const Requests&) = delete;

    // Appends exactly one entry per call, even when the class stays unknown, so that index i here
    // matches index i of the caller's sequence and of the answers.
    void add(AccessRequest request)
    {
        // This has to come before the test for `APP`, because the lookup may turn the class type
        // into `APP`, and it needs the OID as the caller gave it, not the internal one.
        if (request.className == SMGlobalInfo::StaticTypeCCharWstr) {
            takeClassFromObject(request);
        }
        if (request.classType == SMGlobalInfo::APP) {
            // The request keeps only a view, so the converted OID needs an owner that lives as
            // long as the request.
            request.oid = m_oids.emplace_front(getIOID(request.classType, request.className, request.oid));
        }
        m_requests.push_back(request);
    }

    const std::vector<AccessRequest>& all() const { return m_requests; }

    /// The first object whose class was needed and is not known.
    const std::optional<std::string_view>& unknownObject() const { return m_unknownObject; }

private:
    void takeClassFromObject(AccessRequest& request)
    {
        // The class name then refers to text reached through the cache entry, so callers take
        // their lock before they build the requests and keep it while they use them.
        if (const objValue* type = SecurityObjectCacheSingleton::instance()->findClassOf(request.oid)) {
            request.classType = type->classType;
            request.className = type->className;
        } else if (!m_superUser && !m_unknownObject) {
            // Later failures do not overwrite the first: if the second and the fifth object are
            // unknown, the second is reported.
            m_unknownObject = request.oid;
        }
    }

    bool m_superUser;
    std::vector<AccessRequest> m_requests;
    // A list, because its nodes stay in place as it grows; a growing vector would move the strings
    // and break the views taken earlier.
    std::forward_list<std::string> m_oids;
    std::optional<std::string_view> m_unknownObject;
};

/// Only a claim until the token has been checked.
bool claimsSuperUser(const char* operation, const CallerToken& caller)
{
    const bool superUser = caller.fields.isOfUser(SMGlobalInfo::getSuperUser());
    if (superUser) {
        SM_TRACE(Warning, "%s>>is super user %ls pass!", operation, SMGlobalInfo::getSuperUser());
    }
    return superUser;
}

// A service token has no session to look up, so callers that get true here go on with an empty
// group list and super user rights.
bool isService(const char* operation, const CallerToken& caller)
{
    if (caller.service) {
        SM_TRACE(Warning, "%s>>is service token %s pass!", operation, caller.fields.printInfo);
    }
    return caller.service;
}

void traceGroups(const char* operation, const std::vector<std::int32_t>& groups)
{
    if (!isTracing()) {
        return;
    }
    std::string text = std::string(operation) + ">>{exam:[userGroupName]=GroupID}";
    for (const std::int32_t groupID : groups) {
        const std::wstring name = SMManagerBase::getSMCacheMgr()->getNameByID(SMClass::kUserGroup, groupID);
        text += Nerb::formatTrace(",[%ls]=%d", {name, groupID});
    }
    writefulllog(text, kTracePieceLength);
}

/// Checks an operator's token and gives the groups of its session, in one visit to the session table.
std::vector<std::int32_t> groupsOfSession(const char* operation, const CallerToken& caller)
{
    std::vector<std::int32_t> groups;
    // The groups are copied out during the visit, so the rest of the call does not depend on the
    // session staying as it is.
    const auto copyGroups = [&](const Session& session) { groups = session.getGroups(); };
    if (SessionCenterSingleton::instance()->checkToken(caller.text, caller.fields, copyGroups) != SessionResult::Pass) {
        SMManagerBase::checkSMToken(caller); // knows which exception the refusal calls for
        SM_TRACE(Progress, "%s>>invalid token exception", operation);
        // Reached when the check above returns without throwing; a refused token thus never leads
        // to a group list.
        throwInvalidToken();
    }
    traceGroups(operation, groups);
    return groups;
}

void traceAnswers(const char* operation, const Requests& requests, const CheckingResults& answers, const char* ending)
{
    if (!isTracing()) {
        return;
    }
    std::string text = Nerb::formatTrace("%s>>*number is :%d detail: ClassType, ClassName, SOID, AccName, AccFlag",
                                         {operation, answers.length()});
    // Pairs answers and requests by index, which holds because `decide` makes one answer per
    // request in the same order.
    for (CORBA::ULong i = 0; i < answers.length(); ++i) {
        const auto& [classType, className, oid, accessName] = requests.all()[i];
        text += Nerb::formatTrace(";%d, %ls, %s, %ls, %d ", {classType, className, oid, accessName, answers[i]});
    }
    writefulllog(text + ending, kTracePieceLength);
}

// The elements have no meaningful value until the caller fills them, so each of the `count` places
// must be written before the sequence is returned.
Answers answersFor(std::size_t count)
{
    auto answers = std::make_unique<CheckingResults>(count);
    answers->length(count);
    return answers;
}

// After a failed load `grants` refuses each request, so the result is a full row of zeros, not a
// shorter sequence.
Answers decide(const AccessDecision& decision, const Requests& requests)
{
    Answers answers = answersFor(requests.all().size());
    std::ranges::transform(requests.all(), answers->get_buffer(),
                           [&](const AccessRequest& request) { return decision.grants(request); });
    return answers;
}

// Turns only `DBERROR` into an exception. After another failed load the caller carries on with
// answers that are all refusals.
void throwOnDatabaseError(const char* operation, const AccessDecision& decision)
{
    if (decision.result() == SMGlobalInfo::DBERROR) {
        SM_TRACE(Failure, "%s>>SM DB ERROR", operation);
        SM_TRACE(Failure, "%s>>SM database error", operation);
        throw CORBA::PERSIST_STORE();
    }
}

// Shared last stage of the checks that return one answer per request. The caller must already hold
// its locks, and `groups` has to outlive the call, since the decision keeps a reference to it.
Answers checkGroupsAccess(const std::vector<std::int32_t>& groups, const Requests& requests, bool superUser)
{
    const char* const operation = "AccessManagerImpl::checkGroupsAccess";
    // One unresolved class fails the whole call before any grant is loaded. For the super user
    // this is never set, so those requests go on to be decided.
    if (const auto& oid = requests.unknownObject()) {
        SM_TRACE(Failure, "AccessManagerImpl::checkGroupsAccess getStaticInfoByOID failed: objectID = %s", *oid);
        throw SM_EXCEED_RIGHT();
    }
    const AccessDecision decision(groups, superUser, true);
    Answers answers = decide(decision, requests);
    traceAnswers(operation, requests, *answers,
                 decision.result() == SMGlobalInfo::SUCCESS ? "check access complete !!!" : "check access fail !!!");
    // Comes after the trace, so the refused answers are logged even when the call ends in the
    // exception.
    throwOnDatabaseError(operation, decision);
    return answers;
}

bool includesSMAdministrators(const std::vector<std::int32_t>& groups)
{
    const std::int32_t administrators =
        SMManagerBase::getSMCacheMgr()->getIDByName(SMClass::kUserGroup, SMGlobalInfo::getSMAdminGroupName());
    // An ID of 0 means that the group was not found; nobody then counts as an administrator, and
    // the sub-resource check applies to them as well.
    if (administrators == 0) {
        SM_TRACE(Failure, "AccessManagerImpl::do_checkSubResAccess>>adminiGroupID get fail");
        return false;
    }
    return std::ranges::find(groups, administrators) != groups.end();
}

// One group that holds the sub-resource is enough; an empty group list holds nothing.
bool holdsSubResource(const std::vector<std::int32_t>& groups, const std::string& oid, const SubResAccInfo& item)
{
    return std::ranges::any_of(groups, [&](std::int32_t groupID) {
        return SubResMgrSingleton::instance()->checkGroupSubResAcc(groupID, oid, item.subResOID.in(), item.subResType);
    });
}

/// The frame of the operations that take a token.
auto guardedByToken(const char* operation, auto&& work)
{
    return guarded<SM_INVALID_TOKEN, SM_USER_LOCKED>(operation, work, [&](const CORBA::Exception& passed) {
        // `_downcast` gives null for a user exception, which is then logged under its own name,
        // while system exceptions share one label.
        SM_TRACE(Failure, "%s>>%s occur", operation,
                 CORBA::SystemException::_downcast(&passed) ? "SystemException" : passed._name());
    });
}

} // namespace

AccessManagerImpl::~AccessManagerImpl()
{
    // Counterpart of the `create` in `init`.
    AccessCenterSingleton::destroy();
}

short AccessManagerImpl::init() const
{
    return AccessCenterSingleton::create().init();
}

CheckingResults* AccessManagerImpl::checkAccess(const SecurityToken& token, const AccessInfoSeq& requests)
{
    return guardedByToken("AccessManagerImpl::checkAccess", [&] { return do_checkAccess(token, requests); });
}

bool AccessManagerImpl::checkCombinedAccess(const SecurityToken& token, const AccessInfoSeq& requests)
{
    return guardedByToken("AccessManagerImpl::checkCombinedAccess",
                          [&] { return do_checkCombinedAccess(token, requests); });
}

CheckingResults* AccessManagerImpl::checkSubResAccess(const SecurityToken& token, const char* objectID,
                                                      const wchar_t* className, const SubResAccInfoSeq& items)
{
    return guardedByToken("AccessManagerImpl::checkSubResAccess", [&] {
        // Null texts become empty ones here, since building a string or a view from a null pointer
        // is undefined.
        return do_checkSubResAccess(token, objectID ? objectID : "", className ? className : L"", items);
    });
}

// Takes no token: the rights examined are those of the named user, not of the caller.
CheckingResults* AccessManagerImpl::checkUserAccess(const wchar_t* userName, const AccessInfoSeq& requests)
{
    return guarded<SM_UNKNOWN_USER, NoSystemExceptions>(
        "AccessManagerImpl::checkUserAccess", [&] { return do_checkUserAccess(userName ? userName : L"", requests); });
}

CheckingResults* AccessManagerImpl::checkAccessByUserID(std::uint32_t userID, const AccessInfoSeq& requests)
{
    return guarded<SM_UNKNOWN_USER, NoSystemExceptions>(
        "AccessManagerImpl::checkAccessByUserID", [&] { return do_checkAccessByUserID(userID, requests); },
        [](const SM_UNKNOWN_USER&) {
            SM_TRACE(Failure, "AccessManagerImpl::checkAccessByUserID>>SM_UNKNOWN_USER exception occur");
        });
}

CheckingResults* AccessManagerImpl::do_checkAccess(const SecurityToken& token, const AccessInfoSeq& requests)
{
    const char* const operation = "AccessManagerImpl::do_checkAccess";
    // Parses the token without proving it; for an operator the proof follows in `groupsOfSession`,
    // or in `checkSMToken` when there is nothing to decide.
    const CallerToken caller(token);
    const bool superUser = claimsSuperUser(operation, caller);
    if (caller.service) {
        SM_TRACE(Warning, "%s>>is service toke %s pass!", operation, caller.fields.printInfo);
        Answers answers = answersFor(requests.length());
        // A service is granted everything without a decision, so neither the class nor the
        // existence of an object is looked at.
        std::fill_n(answers->get_buffer(), requests.length(), 1);
        return answers.release();
    }
    // An empty request list still has its token checked, so a bad token is refused, not answered
    // with an empty result.
    if (requests.length() == 0) {
        checkSMToken(caller);
        return new CheckingResults;
    }

    const ReadGuard guard(AccessMutex);
    const std::vector<std::int32_t> groups = groupsOfSession(operation, caller);
    // The temporary `Requests` lives until the end of this statement, long enough for deciding and
    // tracing. `release` passes ownership of the sequence to the caller; until then an exception
    // frees it.
    return checkGroupsAccess(groups, Requests(requests, superUser), superUser).release();
}

bool AccessManagerImpl::do_checkCombinedAccess(const SecurityToken& token, const AccessInfoSeq& requests)
{
    const char* const operation = "AccessManagerImpl::do_checkCombinedAccess";
    const CallerToken caller(token);
    const bool service = isService(operation, caller);
    // Unlike in `do_checkAccess`, a service goes through the decision as super user, so an access
    // that is not restricted is still refused to it.
    const bool superUser = claimsSuperUser(operation, caller) || service;

    const ReadGuard guard(AccessMutex);
    const Requests resolved(requests, superUser);
    // An unknown object means a plain false here, where `checkGroupsAccess` would throw.
    if (resolved.unknownObject()) {
        SM_TRACE(Progress, "AccessManagerImpl::checkCombinedAccess getStaticInfoByOID failed: objectClassName is *");
        return false;
    }
    const auto groups = service ? std::vector<std::int32_t>() : groupsOfSession(operation, caller);
    const AccessDecision decision(groups, superUser, true);
    const Answers answers = decide(decision, resolved);
    traceAnswers(operation, resolved, *answers, "");
    // Must come before the search for zeros: with no requests there is no zero to find, and a
    // failed load would look like a grant.
    if (decision.result() != SMGlobalInfo::SUCCESS) {
        SM_TRACE(Progress, "%s>>user don't has combined access  !!!", operation);
        throwOnDatabaseError(operation, decision);
        return false;
    }
    // Answers 1, 1, 0 give false and 1, 1, 1 give true; an empty list gives true.
    const bool allGranted = std::find(begin(*answers), end(*answers), 0) == end(*answers);
    SM_TRACE(Progress, "%s>>check combined access successful AccFlag=%d!!!", operation, allGranted);
    return allGranted;
}

CheckingResults* AccessManagerImpl::do_checkSubResAccess(const SecurityToken& token, const std::string& objectID,
                                                         std::wstring_view className, const SubResAccInfoSeq& items)
{
    const char* const operation = "AccessManagerImpl::do_checkSubResAccess";
    const CallerToken caller(token);
    const bool service = isService(operation, caller);
    const bool superUser = claimsSuperUser(operation, caller) || service;

    const QueryLocks locks;
    const auto groups = service ? std::vector<std::int32_t>() : groupsOfSession(operation, caller);
    Requests requests(items.length(), superUser);
    for (const SubResAccInfo& item : items) {
        // The items share one object and class and differ in the access name, so item i becomes
        // request i.
        requests.add({SMGlobalInfo::MO, className, objectID, item.accessName.in()});
    }
    Answers answers = checkGroupsAccess(groups, requests, superUser);
    // Super users, services and members of the administrators' group need only the access itself;
    // everyone else also needs the sub-resource.
    if (!superUser && !includesSMAdministrators(groups)) {
        // This stage can only take rights away. With answers 1, 1, 0 and only the first
        // sub-resource held, the result is 1, 0, 0, and the third is not looked up because its
        // access was already refused.
        for (CORBA::ULong i = 0; i < items.length(); ++i) {
            (*answers)[i] = (*answers)[i] && holdsSubResource(groups, objectID, items[i]);
        }
    }
    return answers.release();
}

CheckingResults* AccessManagerImpl::do_checkUserAccess(const std::wstring& userName, const AccessInfoSeq& requests)
{
    const QueryLocks locks;
    const SMRelCacheMgr& relations = *getSMCacheMgr();
    // Goes from name to ID and back, so that the steps below use the name as the cache holds it,
    // not as the caller wrote it.
    const std::wstring name = relations.getNameByID(SMClass::kUser, getSMObjectID(SMClass::kUser, userName));
    SM_TRACE(Failure, "AccessManagerImpl::do_checkUserAccess>>user name is %ls", name);
    if (!relations.doesObjectExist(name, SMClass::kUser)) {
        SM_TRACE(Failure, "AccessManagerImpl::do_checkUserAccess>>user %ls not exit,throw exception!", name);
        throw SM_UNKNOWN_USER();
    }
    // No token is involved, so this is settled by the name alone, once the user is known to exist.
    const bool superUser = isSameUserName(name, SMGlobalInfo::getSuperUser());
    if (superUser) {
        SM_TRACE(Warning, "AccessManagerImpl::do_checkAccess>>is super user %ls pass!", name);
    }
    const std::vector<std::int32_t> groups = relations.getGroupIDsByUser(name);
    traceGroups("AccessManagerImpl::do_checkUserAccess", groups);
    return checkGroupsAccess(groups, Requests(requests, superUser), superUser).release();
}

CheckingResults* AccessManagerImpl::do_checkAccessByUserID(std::uint32_t userID, const AccessInfoSeq& requests)
{
    // `do_checkUserAccess` takes the same locks again on this thread, so they have to allow nested
    // use.
    const QueryLocks locks; // the name must not pass to another user in between
    return do_checkUserAccess(getSMObjectName(SMClass::kUser, static_cast<std::int32_t>(userID)), requests);
}

} // namespace Nerbsm
