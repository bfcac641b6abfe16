// Giving many accounts the same new values.

#include <algorithm>

#include "db/core/SMDBTransactionManager.h"
#include "db/engine/SMDBEngine.h"
#include "framework/Operation.h"
#include "framework/ProcessLocks.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/NerbAESCipher.h"
#include "platform/log/Trace.h"
#include "runtime/Sequences.h"
#include "runtime/Text.h"
#include "runtime/records/Names.h"
#include "runtime/records/Passwords.h"
#include "session/SessionCenter.h"
#include "session/worker/SMDealThread.h"
#include "user/accounts/AccountSteps.h"
#include "user/accounts/UserManagerImpl.h"

namespace Nerbsm {

namespace {

using namespace UserAttribute;

constexpr char kNewPassword[] = "newPwd";
/// The attribute code of a parameter that is ignored.
constexpr std::int32_t kNoAttribute = 0;

bool isNamed(const UserParaStrc& parameter, std::string_view name)
{
    return isSameStrIgnoreCase(parameter.name.in(), name);
}

std::string tracedValue(const UserParaStrc& parameter, const char* label)
{
    SM_TRACE(Failure, "UserManagerImpl::checkBatchModifyParam>>%s.Value = %s", label, parameter.value);
    return parameter.value.in();
}

bool parseChoice(const std::string& value, std::string_view yes, std::string_view no)
{
    if (!isSameStrIgnoreCase(value, yes) && !isSameStrIgnoreCase(value, no)) {
        throw BAD_PARAM();
    }
    return isSameStrIgnoreCase(value, yes);
}

std::int16_t parseNumber(const std::string& value, bool (&isValid)(std::int32_t))
{
    const std::int32_t number = toInt(value);
    if (!isValid(number)) {
        throw BAD_PARAM();
    }
    return static_cast<std::int16_t>(number);
}

LoginDurationRec parseLoginDuration(const std::string& value)
{
    LoginDurationRec duration;
    if (convLoginDuration(value, duration) != 0 || !checkedLoginDuration(duration)) {
        throw SM_INVALID_DURATION();
    }
    return duration;
}

/// Any parameter but the password. Answers its attribute code.
std::int32_t parseParameter(const UserParaStrc& parameter, SMUserInfo& values)
{
    if (std::string_view(parameter.name.in()) == "accountValidFlag") {
        // The clients' question is "disable?".
        values.accountValidity = !parseChoice(tracedValue(parameter, "ACCOUNT_VALID_FLAG"), "Yes", "No");
        return kAccountValidity;
    }
    if (isNamed(parameter, "PwdValidDays")) {
        values.pwdValidDays = parseNumber(tracedValue(parameter, "PWD_VALID_DAYS"), isSettablePwdValidDays);
        return kPwdValidDays;
    }
    if (isNamed(parameter, "isMustChangePasswordFlag")) {
        const bool mustChange = parseChoice(tracedValue(parameter, "MUST_CHANGE_PWD_FLAG"), "True", "False");
        values.passwordStatus = mustChange ? PWDSTATUS_NEEDCHANGE : PWDSTATUS_NORMAL;
        return kPwdStatus;
    }
    if (isNamed(parameter, "loginDurationTime")) {
        values.loginDuration = parseLoginDuration(tracedValue(parameter, "LOGIN_DURATION"));
        return kLoginDurations;
    }
    if (isNamed(parameter, "igFlag")) {
        values.igFlag = parseChoice(tracedValue(parameter, "IG_FLAG"), "true", "false");
        return kIgFlag;
    }
    if (isNamed(parameter, "inactiveTime")) {
        values.userInactiveTime = parseNumber(tracedValue(parameter, "INACTIVE_TIME"), isValidInactiveTime);
        return kUserInactiveTime;
    }
    SM_TRACE(Failure, "UserManagerImpl::checkBatchModifyParam>>Parameter not in the Defined set.Param = %s",
             parameter.name);
    return kNoAttribute;
}

std::string decryptNewPassword(const PasswordString& cipherText)
{
    PasswordString octets;
    if (EPassword::decryptWithRSAPrivateKey(cipherText, octets) != 0) {
        throw BAD_PARAM();
    }
    std::string plain(begin(octets), end(octets));
    maskPasswordString(octets);
    return plain;
}

void checkBatchAllowed(const UserNameSeq& users)
{
    const std::wstring& superUser = SMGlobalInfo::getSuperUser();
    const std::int32_t superID = SMManagerBase::getSMCacheMgr()->getIDByName(SMClass::kUser, superUser);
    for (const UserName& user : users) {
        if (user.id == superID || getUserName(user, true) == superUser) {
            SM_TRACE(Failure, "UserManagerImpl::do_batchModifyUserInfo>>Cannot batch modify admin's info");
            throw SM_EXCEED_RIGHT();
        }
    }
    if (!SMGlobalInfo::isSupportUserManager()) {
        SM_TRACE(Failure, "UserManagerImpl::do_batchModifyUserInfo>>Remote authorization do not batch modify users");
        throw CORBA::UNKNOWN();
    }
}

void copyAttribute(std::int32_t attribute, const SMUserInfo& from, SMUserInfo& to)
{
    switch (attribute) {
    case kAccountValidity: to.accountValidity = from.accountValidity; break;
    case kPwdStatus: to.passwordStatus = from.passwordStatus; break;
    case kPwdValidDays: to.pwdValidDays = from.pwdValidDays; break;
    case kLoginDurations: to.loginDuration = from.loginDuration; break;
    case kIgFlag: to.igFlag = from.igFlag; break;
    case kUserInactiveTime: to.userInactiveTime = from.userInactiveTime; break;
    default: SM_TRACE(Progress, "UserManagerImpl::getModifyUserInfo>>Parameter not in the Defined set.");
    }
}

/// The user's record with the batch's values, if the caller may change it.
SMUserInfo getModifyUserInfo(const SecurityToken& token, const longSeq& attributes, const SMUserInfo& values,
                             const SettledUser& user)
{
    SMManagerBase::checkSMManageAccess(token, MO_USER, user.id);
    if (UserManagerImpl::isOtherModifyAdmin_User(token, user.toIDL())) {
        throw SM_EXCEED_RIGHT();
    }
    checkSMGroupRestriction(token, user.name);
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): value() throws, which the batch answers as unexpected
    SMUserInfo record = SMManagerBase::getSMCacheMgr()->getUserCacheInfo(user.name).value();
    if (record.userType == REMOTE_USER) {
        throw SM_SMGROUPRIGHT_RESTRICT(Restriction::kProtectedAccount);
    }
    for (const std::int32_t attribute : attributes) {
        copyAttribute(attribute, values, record);
    }
    if (isAmong(kPwdValidDays, attributes) && hasNoPasswordAge(record)) {
        SM_TRACE(Progress, "UserManagerImpl::getModifyUserInfo>>Super user and northbound user have no pwd valid day");
        record.pwdValidDays = 0;
    }
    return record;
}

void checkAndModifyUserPwd(const std::string& transferForm, SMUserInfo& record)
{
    if (!transferForm.empty()) {
        convertPWDAlg(record.userName, EPassword::getIPassword(transferForm), record.lastPwdChangeTime,
                      record.password);
        record.passwordChangeDay = static_cast<std::int32_t>(makeDayBeginTime());
    }
}

/// Sorts the users of one request into those to be written and those refused, and keeps the result of each.
class BatchList {
public:
    BatchList(const UserNameSeq& users, longSeq& results) : m_users(users), m_results(results) {}

    /// `prepare` gives a user's new record, or throws. A user who is named twice is written once.
    void collect(const auto& prepare)
    {
        for (CORBA::ULong index = 0; index < m_users.length(); ++index) {
            try {
                const SettledUser user = settleUser(m_users[index]);
                if (!m_collected.contains(user.id)) {
                    m_records.push_back(prepare(user));
                    m_collected.insert(user.id);
                }
                m_accepted.push_back(index);
            } catch (const SM_UNKNOWN_USER&) {
                refuse(index, UserManagerImpl::kBatchUnknownUser, LogResult::UnknownUser, "UNKNOWN_USER");
            } catch (const SM_EXCEED_RIGHT&) {
                refuse(index, UserManagerImpl::kBatchExceedRight, LogResult::ExceedRight, "EXCEED_RIGHT");
            } catch (const SM_SMGROUPRIGHT_RESTRICT&) {
                refuse(index, UserManagerImpl::kBatchRestricted, LogResult::GroupRightRestricted,
                       "SM_SMGROUPRIGHT_RESTRICT");
            } catch (...) {
                refuse(index, UserManagerImpl::kBatchUnexpected, LogResult::Unknown, "UNKNOWN EXCEPTION");
                throw CORBA::UNKNOWN();
            }
        }
    }

    void failAll()
    {
        for (const CORBA::ULong index : std::exchange(m_accepted, {})) {
            fail(index, UserManagerImpl::kBatchNotStored, LogResult::MitError);
        }
    }

    const std::vector<SMUserInfo>& records() const { return m_records; }
    std::size_t succeeded() const { return m_accepted.size(); }

    /// For the audit record: who was asked for, and why some were not changed.
    std::wstring describe() const
    {
        const std::wstring names = listed(toVector(m_users, &UserName::name));
        const std::wstring causes =
            m_failures.empty() ? L"" : kItemEnd + labelled(LogResult::ProbableCause, m_failures);
        return labelled(LogResult::User, names) + causes;
    }

private:
    void refuse(CORBA::ULong index, std::int32_t result, LogResult reason, const char* trace)
    {
        fail(index, result, reason);
        SM_TRACE(Failure, "UserManagerImpl::do_batchModifyUserInfo>>User %ls %s.", storedNameOf(m_users[index]), trace);
    }

    void fail(CORBA::ULong index, std::int32_t result, LogResult reason)
    {
        m_results[index] = result;
        m_failures += kItemEnd + storedNameOf(m_users[index]) + textOf(LogResult::LabelSeparator) + textOf(reason);
    }

    const UserNameSeq& m_users;
    longSeq& m_results;
    std::vector<SMUserInfo> m_records;
    std::set<std::int32_t> m_collected;
    std::vector<CORBA::ULong> m_accepted;
    std::wstring m_failures;
};

void cacheBatchRecord(const SMUserInfo& record, const longSeq& attributes)
{
    SMManagerBase::getSMCacheMgr()->editUser(record.userID, [&](SMUserInfo& cached) {
        for (const std::int32_t attribute : attributes) {
            copyAttribute(attribute, record, cached);
        }
        cached.password = record.password;
        cached.passwordChangeDay = record.passwordChangeDay;
        cached.lastPwdChangeTime = record.lastPwdChangeTime;
    });
}

UserNameSeq namesOf(const std::vector<SMUserInfo>& records)
{
    UserNameSeq users;
    for (const SMUserInfo& record : records) {
        append(users, UserName{record.userID, record.userName.c_str()});
    }
    return users;
}

} // namespace

void UserManagerImpl::checkBatchModifyParam(const UserParaStrcSeq& parameters, SMUserInfo& values,
                                            std::vector<char>& password, longSeq& attributes)
{
    attributes = toSequence<longSeq>(parameters, [&](const UserParaStrc& parameter) -> std::int32_t {
        if (!isNamed(parameter, kNewPassword)) {
            return parseParameter(parameter, values);
        }
        const Nerb::Secret plain(decryptNewPassword(parameter.password));
        checkPlainPassword(plain.text);
        password = NerbAESCipher::convertString2Vct(NerbAESCipher::encrypt(plain.text));
        return kPassword;
    });
}

void UserManagerImpl::batchModifyUserInfo(const SecurityToken& token, const UserNameSeq& users,
                                          const UserParaStrcSeq& parameters, longSeq_out results)
{
    const bool withPassword = std::any_of(begin(parameters), end(parameters), [](const UserParaStrc& parameter) {
        return isNamed(parameter, kNewPassword);
    });
    SMAuditObject audit(token, L"modifyUserDetails", withPassword ? Nerbaudit::Major : Nerbaudit::Minor);
    audit.setList(users.length());
    results = new longSeq(toSequence<longSeq>(std::vector(users.length(), kBatchChanged)));

    constexpr LogResult kBadParameter = LogResult::InvalidSecurityPolicy;
    LogResult reason = LogResult::UnknownException;
    try {
        audited<SM_INVALID_TOKEN, SM_EXCEED_RIGHT, SM_SMGROUPRIGHT_RESTRICT, As<BAD_PARAM, kBadParameter>,
                SM_PWD_POLICY_CHECK_ERR, SM_WRONG_PASSWORD, SM_INVALID_DURATION, SM_DB_ERROR>(
            audit, "UserManagerImpl::batchModifyUserInfo",
            [&] {
                checkSMToken(token);
                endingSessions(&audit, "UserManagerImpl::batchModifyUserInfo",
                               [&] { do_batchModifyUserInfo(token, users, parameters, *results.ptr(), audit); });
            },
            [&]<class Exception>(const Exception& exception) {
                reason = std::optional<LogResult>(kReasonOf<Exception>).value_or(LogResult{kBadParameter});
                SM_TRACE(Failure, "UserManagerImpl::batchModifyUserInfo>>%s exception", nameOf(exception));
            });
    } catch (...) {
        audit.addInfo().setMainDes(logItem(LogResult::ProbableCause, L"") + textOf(reason));
        throw;
    }
}

void UserManagerImpl::do_batchModifyUserInfo(const SecurityToken& token, const UserNameSeq& users,
                                             const UserParaStrcSeq& parameters, longSeq& results, SMAuditObject& audit)
{
    if (users.length() == 0 || parameters.length() == 0) {
        audit.setResult(AuditResult::Success);
        SM_TRACE(Warning, "UserManagerImpl::do_batchModifyUserInfo>>No user to modify info.");
        return;
    }
    checkBatchAllowed(users);
    SMUserInfo values;
    std::vector<char> passwordBytes;
    longSeq attributes;
    checkBatchModifyParam(parameters, values, passwordBytes, attributes);
    const std::string password = NerbAESCipher::convertVct2String(passwordBytes);

    // Also before the hashes, so that a caller without the right makes none; under the locks it counts.
    checkSMAccess(token, L"setAccountInfo");
    HashedAside aside;
    for (CORBA::ULong i = 0; i < users.length() && !password.empty(); ++i) {
        storeAside(aside, EPassword::getIPassword(password));
    }
    // Two batches side by side could reach the database in one order and the cache in the other.
    const ProcessLocks<ReadGuard, WriteGuard> locks;
    checkSMAccess(token, L"setAccountInfo");
    SM_TRACE(Progress, "UserManagerImpl::batchModifyUserInfo>>All Param Values are analyzed.");
    const std::int32_t sessionID = requireSessionID(token);

    BatchList list(users, results);
    list.collect([&](const SettledUser& user) {
        SMUserInfo record = getModifyUserInfo(token, attributes, values, user);
        checkAndModifyUserPwd(password, record);
        return record;
    });
    if (const auto storedEnds = storeBatch(list.records(), password, values, attributes)) {
        finishBatch(list.records(), values, attributes, sessionID, *storedEnds);
    } else {
        SM_TRACE(Failure, "UserManagerImpl::do_batchModifyUserInfo>>BatchUpdateUserInfo db fail");
        list.failAll();
    }
    audit.addInfo().setMainDes(getBatchUserInfoLog(values, attributes) + list.describe());
    audit.setListResult(list.succeeded());
    SM_TRACE(Progress, "UserManagerImpl::do_batchModifyUserInfo>>Operation Successfull.");
}

std::optional<std::set<std::int32_t>> UserManagerImpl::storeBatch(const std::vector<SMUserInfo>& records,
                                                                  const std::string& password, const SMUserInfo& values,
                                                                  const longSeq& attributes)
{
    auto_transaction transaction;
    if (!transaction.started() || SMDBEngine::BatchUpdateUserInfo(records, password, attributes) != STATUS_OK) {
        return std::nullopt;
    }
    std::set<std::int32_t> storedEnds;
    if (isAmong(kAccountValidity, attributes)) {
        storedEnds = storeValidityChange(namesOf(records), values.accountValidity);
    }
    if (!transaction.commit().succeeded()) {
        return std::nullopt;
    }
    return storedEnds;
}

void UserManagerImpl::finishBatch(const std::vector<SMUserInfo>& records, const SMUserInfo& values,
                                  const longSeq& attributes, std::int32_t sessionID,
                                  const std::set<std::int32_t>& storedEnds)
{
    const UserNameSeq users = namesOf(records);
    for (const SMUserInfo& record : records) {
        cacheBatchRecord(record, attributes);
    }
    if (isAmong(kAccountValidity, attributes)) {
        userAccountValidityChanged(users, sessionID, values.accountValidity, storedEnds);
    }
    if (isAmong(kUserInactiveTime, attributes)) {
        userInactiveTimeChanged(users, sessionID, values.userInactiveTime);
    }
    if (!isAmong(kPassword, attributes)) {
        sendUserChanged(users, nullptr, "", sessionID);
        return;
    }
    for (const SMUserInfo& record : records) {
        SessionCenterSingleton::instance()->kickSession(record.userName, kNoSession);
    }
    sendUserChanged(users, "reset password", std::to_string(makeDayBeginTime()), sessionID);
    for (const SMUserInfo& record : records) {
        sendResetPasswordAlarm(record.userName, "UserManagerImpl::do_batchModifyUserInfo");
    }
}

} // namespace Nerbsm
