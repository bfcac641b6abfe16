#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/SMManagerBase.h"
#include "idl/Security.h"
#include "platform/tools/ToolRunner.h"
#include "runtime/Singleton.h"
#include "runtime/TimerHandler.h"
#include "transfer/ExportFile.h"

namespace Nerbsm {

class AutoWriteLog;

/// Exports the security data into a folder, and imports them from one.
///
/// A transfer runs between `startTask` and `endTask`, which let one run at a time and alone check the caller. Inside:
/// `initASNTransferEnv`; then `createExportFile` and the exporters, or `getImportFile` and the importers; then
/// `finishASNTransferEnv`.
class TransferManager : public SMManagerBase, public TimerHandler {
public:
    enum TaskType : int { kExport = 0, kImport = 1 };

    ~TransferManager() override { cancelTimer(); }

    /// The timer ends a task after half an hour, and the lock after a day.
    void startTimer();
    void stopTimer() { cancelTimer(); }
    int handle_timeout(const ACE_Time_Value& now, const void* act) override;

    // The task. It needs the right to create users, and no member of an SSA group may run it.

    /// Throws SM_TASK_IS_RUNNING while the session of another task lives, and SM_TASK_IS_LOCKED.
    void startTask(const SecurityToken& token, int taskType, int& taskID);
    /// `result` is an `AuditResult`; any other number leaves no record. Throws SM_TASKID_NOT_EXIST, SM_TASK_IS_LOCKED.
    void endTask(const SecurityToken& token, int taskID, int result, const std::string& errorDescription);
    /// Ends a task whose file password was wrong. The tenth such import locks all transfers for a day.
    void wrongPwdEndTask(const SecurityToken& token, int taskID, const std::string& errorDescription,
                         int& wrongPasswords);

    // The folder, "SM" below the base.

    /// With an empty base every operation fails.
    void initASNTransferEnv(const std::string& basePath);
    void finishASNTransferEnv() { initASNTransferEnv({}); }
    std::string getDirectoryPath() const { return environment().directory; }

    /// Replaces the folder by one that holds an export file without sections, for this user's eyes only.
    bool createExportFile();
    /// Chooses the export file whose name sorts last.
    bool getImportFile();

    // Each exporter adds its whole section, or nothing. The super user is left out.

    bool exportUserInfo() const;
    bool exportUserGroupInfo() const;
    bool exportUser2UserGroupMap() const;
    bool exportACLInfo() const;
    bool exportUser2ACLMap() const;
    bool exportSecurityPolicy() const;
    /// The login switches.
    bool export3AConfInfo() const;
    /// Copies the authentication files, and the certificates of an LDAP binding that uses them.
    bool export3AConfFile() const;

    // The importers, to be called in this order. They add what is missing, and name what fails in `getErrDesc`.

    enum ImportResult : int { kImportFailed = -1, kImported = 0, kPartlyImported = 1 };

    ImportResult importUserInfo();
    ImportResult importUserGroupInfo();
    ImportResult importUser2UserGroupMap();
    ImportResult importACLInfo();
    /// A user who existed before keeps his bindings too; those of a new user are the file's.
    ImportResult importUser2ACLMap();
    /// Takes the values as they are, in range or not.
    bool importSecurityPolicy();
    bool import3AConfInfo();
    /// Puts the authentication files and certificates in place, with this server's address, and has them reloaded.
    bool import3AConfFile();

    std::string getErrDesc() const { return environment().errors; }

private:
    enum class TaskState { Idle = 0, Running = 1, Locked = 3 };

    /// Keeps its values after the task has ended.
    struct RunningTask {
        std::int64_t startTime = 0;
        int type = -1;
        SecurityToken owner;
    };

    struct Environment {
        std::filesystem::path directory;
        std::filesystem::path exportFile;
        std::filesystem::path importFile;
        std::string errors;
        std::set<std::int32_t> createdUsers;
    };

    static bool isSSAUser(const SecurityToken& token);
    static void checkAccessForTransfer(const SecurityToken& token, AutoWriteLog& log);
    int runningTaskType() const;
    // The caller of these holds `m_taskMutex`.
    void checkTaskMayStart(const SecurityToken& token, AutoWriteLog& log) const;
    void closeTask(int taskID, const std::string& errorDescription, AutoWriteLog& log, const char* caller);
    void handleReleaseOperationLock();
    void handleEndTaskOutTime();

    /// A copy, since a task that has timed out may still be at work beside the next one.
    Environment environment() const;
    std::filesystem::path getExportFilePath() const { return environment().exportFile; }
    std::filesystem::path getImportFilePath() const { return environment().importFile; }
    void noteError(const std::string& text);

    /// The text of each ACL of the (user, ACL) pairs, by id; nothing when the database fails.
    static std::optional<std::map<std::int32_t, std::string>> textsOfACLs(const std::vector<SMRelationMap>& bindings);

    /// The section's records. Nothing, after a trace and a note in the error text, when it cannot be read.
    std::optional<std::vector<ExportFile::Record>> getImportInfo(const ExportFile::Section& section,
                                                                 const char* complaint);
    /// What an importer that calls the managers works with.
    struct ImportWork {
        std::vector<ExportFile::Record> records;
        SecurityToken token;
    };
    /// The section's records and a service token to import them with. Nothing, after a trace and a note in the error
    /// text, when either cannot be had.
    std::optional<ImportWork> prepareImport(const ExportFile::Section& section, const char* complaint,
                                            const char* caller);
    ImportResult failSection(const ExportFile::Section& section);
    ImportResult conclude(const ExportFile::Section& section, const std::vector<std::string>& failed,
                          std::size_t total);

    bool exportLdapCertificate() const;
    bool configLdapCertificate() const;
    bool runTool(const Nerb::ToolRunner::Command& command, const char* caller);

    mutable std::mutex m_taskMutex;
    int m_taskID = 0; ///< 0 while none runs
    TaskState m_state = TaskState::Idle;
    std::int64_t m_lockTime = 0; ///< of the last wrong password, or of the last daily reset
    int m_wrongPasswords = 0;
    RunningTask m_task;

    mutable std::mutex m_environmentMutex;
    Environment m_environment;
};

struct TransferManagerSingleton : preinit_Singleton<TransferManager> {};

} // namespace Nerbsm
