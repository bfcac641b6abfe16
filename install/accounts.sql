-- The super user, the groups, sets and ACL that every installation has, and the first policies.

-- `install` sets the password and its times. The password never expires (0 days), and logins are not limited (-1).
insert into tbl_SMUser
        (UserID, UserName, UserFullName, nerb_description, nerb_usertype, nerb_accountvalidity,
         nerb_passwordexpirydate, nerb_password, nerb_passwordstatus, nerb_accountinvaliddate, nerb_latestlogindate,
         nerb_ignoreloginduration, nerb_pwdvaliddays, nerb_loginduration, nerb_minvaliddays, nerb_lastloginterminal,
         nerb_lastlogoutdate, nerb_usinguserinactivepolicy, nerb_userunactivepolicy, nerb_usernologindays,
         nerb_maxloginnum, nerb_userinactivetime, IndexID)
    values (1, 'Administrator', 'Administrator', 'The super user', 1, 1,
            0, '', 0, 0, 0,
            1, 0, '2001-01-01~2037-12-31~00:00:00~23:59:59~1111111', 0, '',
            0, 0, 2, 0,
            -1, 0, 0);
insert into tbl_SMUserHistoryRec (UserID, nerb_password, modifyTime, NumInUser) values (1, '', 0, 1);
insert into tbl_LdapUser (UserID, UserName, nerb_password) values (1, 'Administrator', '');

-- Group types: 1 security managers, 2 the super group, 4 a user's private group.
insert into tbl_SMGroup (GroupID, GroupName, GroupType, nerb_parentdomainname, nerb_description, MaxSession) values
    (11, 'Administrators', 2, 'SM_ROOT', 'May do everything to every object', -1),
    (12, 'SMManagers', 1, 'SM_ROOT', 'Administers users, groups and rights', -1),
    (13, '_private_Administrator', 4, 'SM_ROOT', '', -1);
insert into tbl_SMGroupUserMap values (11, 1, 0), (12, 1, 0);
insert into tbl_SMPrivateGroupUserMap (GroupID, UserID, IndexID) values (13, 1, 0);

-- ACL id 0 binds a user to all system ACLs. With no system ACL that would admit nobody, so one admits every address.
insert into tbl_SMACL (ID, type, IP, nerb_description)
    values (21, 1, '0.0.0.0 ~ 255.255.255.255', 'Every IPv4 address');
insert into tbl_SMUserACLMap (UserID, ACLID) values (1, 0);

-- The default sets hold their objects and operations implicitly, except for the security operations.
insert into tbl_DeviceSet (device_set_id, device_set_name, device_set_desc, Type, OriginalID, SeriesID)
    values (31, 'All Objects', 'Every managed object', 1, '', 0);
insert into tbl_OperationSet (operation_set_id, operation_set_type, operation_set_name, operation_set_desc, SeriesID) values
    (41, 3, 'All Object Operations', 'Every operation on managed objects', 0),
    (42, 4, 'All Application Operations', 'Every operation of the applications', 0),
    (43, 6, 'All Security Operations', 'Every operation of the security management', 2);
insert into tbl_OptSetAccessIDMap (operation_set_id, so_type_id, access_id)
    select 43, 0, ID from tbl_StaticTypeTable
        where SOClassName = 'SecurityApplication' and OperationName = '*' and AccessName <> '*';

-- "Administrators" cannot be granted rights later. 0 stands for no set.
insert into tbl_GroupOprDevMap (GroupID, operation_set_id, device_set_id)
    values (11, 0, 31), (11, 41, 31), (11, 42, 0), (11, 43, 0);

insert into tbl_ClientType (ClientType, ClientName, ClientDesc) values (2000, 'Client', 'The operator client');

-- Type 1 is a password policy, 2 an account policy. A switch is on at 0 and off at -1. Every change is validated
-- together with the other rows, so none may be missing or out of range.
insert into tbl_SMSecurityPolicy (PolicyName, PolicyValue, PolicyType) values
    ('MinPwdLength', 8, 1),
    ('MaxPwdLength', 16, 1),
    ('SuperUserMinPwdLength', 8, 1),
    ('MinAlphabetNum', 2, 1),
    ('MinUppercaseNum', 1, 1),
    ('MinLowercaseNum', 1, 1),
    ('MinNumberNum', 1, 1),
    ('MinSpecCharNum', 0, 1),
    ('MaxHistoryPassCount', 5, 1),
    ('PwdHisMonth', 0, 1),
    ('MinPwdValidDays', 0, 1),
    ('MaxPwdValidDays', 90, 1),
    ('PwdExpireTipDays', 7, 1),
    ('MinNewOldPwdDiffNum', 3, 1),
    ('MaxSameSubstringLenWithName', -1, 1),
    ('UsedPassDict', -1, 1),
    ('EnPwdRevUName', -1, 1),
    ('NotAllowConsecSameCharCnt', -1, 1),
    ('Complex', -1, 1),
    ('NotAllowRestrictedChar', -1, 1),
    ('MinUserLength', 1, 2),
    ('MaxLoginRetryNum', 5, 2),
    ('AutoUnlockTime', 30, 2),
    ('SuperUserNotAllowLocked', -1, 2),
    ('UserInvalidPolicy', -1, 2),
    ('MaxNoLoginDays', 60, 2),
    ('UserInvalidLoginDelayTime', 0, 2),
    ('AutoLockMins', -1, 2);

-- No service has served the database yet, so none can have lost its claim on it: the first start need not wait.
insert into tbl_ServiceClaim (ID, Released, Generation) values (1, 1, 0);
