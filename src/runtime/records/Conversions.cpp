/*
 * Translates security objects and access requests between the IDL form and the internal records.
 * On the way in, the class type is mapped first, because it decides whether the OID must be
 * composed with a class id from the static-type cache; on the way out that id is cut off again. An
 * application class the cache does not know raises no error: its empty OID travels on inside the
 * request.
 */
#include "runtime/records/Conversions.h"

#include "framework/relations/SMRelCacheMgr.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/records/Names.h"
#include "statictype/StaticTypeCache.h"

namespace Nerbsm {
namespace {

SecurityObject externalForm(const SecurityObjType& type, const std::string& objectID)
{
    SecurityObject object{};
    object.classType = SecurityObjType::getCClassType(type.getClassType());
    object.className = type.getClassName().c_str();
    // The conditional yields a temporary string that lives to the end of this statement; that is
    // enough, because the IDL string member copies what it is given as const char*.
    object.oid = (object.classType == SO_APP ? getAppOID(objectID) : objectID).c_str();
    return object;
}

} // namespace

std::string getAppFullOID(std::string_view oid, SMGlobalInfo::SOClassType classType, std::wstring_view className)
{
    const auto catalogue = StaticTypeCacheSingleton::instance()->read();
    const SOType* type = catalogue->getSOType(classType, className);
    // Type id 7 and OID a1 give 7#a1.
    return type ? std::to_string(type->getTypeID()).append("#").append(oid) : std::string();
}

std::string getIOID(SMGlobalInfo::SOClassType classType, std::wstring_view className, std::string_view oid)
{
    if (classType != SMGlobalInfo::APP) {
        return std::string(oid);
    }
    std::string fullOID = getAppFullOID(oid, classType, className);
    SM_TRACE(Progress, "Nerbsm::getIOID>>%s", fullOID);
    return fullOID;
}

std::string getAppOID(std::string_view fullOID)
{
    const std::size_t mark = fullOID.find('#');
    // Only the first # ends the class id, so 7#a1@x gives a1 and 7#a#b gives a#b. Without a # the
    // text counts as bare already, and without an @ the whole rest is kept.
    const std::string_view rest = mark == fullOID.npos ? fullOID : fullOID.substr(mark + 1);
    std::string oid(rest.substr(0, rest.find('@')));
    SM_TRACE(Progress, "Nerbsm::getAppOID>>%s is %s", fullOID, oid);
    return oid;
}

SecurityObjType SecurityObjectToSecurityObjType(const SecurityObject& object)
{
    return {SecurityObjType::getIClassType(object.classType), std::wstring(object.className)};
}

GrantAccess AccessInfoToGrantAccess(const AccessInfo& request)
{
    SecurityObjType type = SecurityObjectToSecurityObjType(request.so);
    // Has to run before the next statement, which moves the type away.
    std::string oid = getIOID(type.getClassType(), type.getClassName(), request.so.oid.in());
    return GrantAccess(Access(std::move(type), std::move(oid), request.accessName.in()));
}

SecurityObject getCSecurityObject(const DomainSO& object)
{
    return externalForm(object.getSOType(), object.getObjectID());
}

AuthInfo getCAuthInfo(const Access& access)
{
    AuthInfo grant{};
    grant.groups = toSequence<UserGroupNameSeq>(access.getGroupIDList().getGroups(), [](std::int32_t id) {
        return EUserGroup::getUserGroupStruct(SMRelCacheMgr::instance()->getNameByID(SMClass::kUserGroup, id), id, {});
    });
    grant.accessInfo.so = externalForm(access.getSOType(), access.getObjectID());
    grant.accessInfo.so.reserved = 1;
    grant.accessInfo.accessName = access.getaccessName().c_str();
    grant.grantType = GrantAccess::getCGrantType(access.getgrantType());
    grant.grant = access.getgrantFlag();
    return grant;
}

} // namespace Nerbsm
