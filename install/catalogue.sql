-- The classes of the security management itself. Installed ids stay below 100000000, where the service's own begin.

insert into tbl_SeriesInfo (SeriesID, SeriesName) values (1, 'Managed objects'), (2, 'Applications');

-- Classes. Type 1 is a managed-object class, 2 an application; users, groups and sets count as managed objects.
create temporary table new_class (id integer, type integer, name text, series integer, label text);
insert into new_class values
    (101, 2, 'SecurityApplication', 2, 'Security Management'),
    (102, 2, 'SystemMaintenance', 2, 'System Maintenance'),
    (103, 1, 'SMUserAPP', 2, 'User'),
    (104, 1, 'SMUserGroupAPP', 2, 'User group'),
    (105, 1, 'SMDevsetAPP', 2, 'Device set'),
    (106, 1, 'SMOperationAPP', 2, 'Operation set'),
    (107, 1, 'TopoSubnet', 1, 'Subnet');

-- Accesses. Bit 1 is always the right to manage an object; the others start at 5.
create temporary table new_access (id integer, class integer, name text, position integer, label text);
insert into new_access values
    (201, 101, 'Manage_Security', 5, 'Manage security'),
    (202, 101, 'Monitor_User', 6, 'Monitor users'),
    (203, 103, 'MANAGED_RIGHT', 1, 'Visibility right'),
    (204, 104, 'MANAGED_RIGHT', 1, 'Visibility right'),
    (205, 105, 'MANAGED_RIGHT', 1, 'Visibility right'),
    (206, 106, 'MANAGED_RIGHT', 1, 'Visibility right'),
    (207, 107, 'MANAGED_RIGHT', 1, 'Visibility right');

-- Operations: one for each key that a right check or an audit record uses, with the access that guards it ('*': any
-- valid token) and its name in the audit trail. Without its row an operation refuses ordinary users and is audited as
-- "Unknown Operation".
create temporary table new_operation (id integer, name text, access text, label text, class integer default 101);
insert into new_operation (id, name, access, label) values
    (1001, 'login', '*', 'Log in'),
    (1002, 'logout', '*', 'Log out'),
    (1003, 'unlockTerminal', '*', 'Unlock terminal'),
    (1004, 'changePassword', '*', 'Change password'),
    (1005, 'modifyPassword', '*', 'Modify password'),
    (1006, 'getSystemMode', '*', 'Query system mode'),
    (1007, 'getSessionMode', '*', 'Query session mode'),
    (1008, 'getUserLoginSessions', 'Monitor_User', 'Query login sessions'),
    (1009, 'logoutOthers', 'Manage_Security', 'Force a user to log out'),
    (1010, 'Manage_Security', 'Manage_Security', 'Manage security'),
    (1011, 'createUser', 'Manage_Security', 'Create user'),
    (1012, 'deleteUser', 'Manage_Security', 'Delete user'),
    (1013, 'setAccountInfo', 'Manage_Security', 'Set account information'),
    (1014, 'modifyUserDetails', 'Manage_Security', 'Modify user'),
    (1015, 'setUserDesc', 'Manage_Security', 'Set user description'),
    (1016, 'setUserPasswordValidDays', 'Manage_Security', 'Set password validity'),
    (1017, 'resetPassword', 'Manage_Security', 'Reset password'),
    (1018, 'unlockUser', 'Manage_Security', 'Unlock user'),
    (1019, 'setUserLogOutPolicy', 'Manage_Security', 'Set automatic logout'),
    (1020, 'setUserACLs', 'Manage_Security', 'Set user ACLs'),
    (1021, 'registerUserGroups', 'Manage_Security', 'Add user to user groups'),
    (1022, 'deregisterUserGroups', 'Manage_Security', 'Remove user from user groups'),
    (1023, 'addUserSubResAccess', 'Manage_Security', 'Add sub-resource rights of a user'),
    (1024, 'modifyUserSubResAccess', 'Manage_Security', 'Modify sub-resource rights of a user'),
    (1025, 'getAllUserGroups', 'Manage_Security', 'Query user groups'),
    (1026, 'getUsersBy', 'Manage_Security', 'Query members of a user group'),
    (1027, 'createUserGroup', 'Manage_Security', 'Create user group'),
    (1028, 'modifyUserGroupDetails', 'Manage_Security', 'Modify user group'),
    (1029, 'deleteUserGroup', 'Manage_Security', 'Delete user group'),
    (1030, 'registerUsers', 'Manage_Security', 'Add members to user group'),
    (1031, 'deregisterUsers', 'Manage_Security', 'Remove members from user group'),
    (1032, 'synchronizeUserGroup', 'Manage_Security', 'Synchronize remote user groups'),
    (1033, 'grantAccess', 'Manage_Security', 'Grant rights'),
    (1034, 'cancelAccess', 'Manage_Security', 'Revoke rights'),
    (1035, 'getAccessBySO', 'Manage_Security', 'Query rights on an object'),
    (1036, 'registerAccessPolicy', 'Manage_Security', 'Grant access policy'),
    (1037, 'deregisterAccessPolicy', 'Manage_Security', 'Revoke access policy'),
    (1038, 'addGroupSubResAccess', 'Manage_Security', 'Add sub-resource rights of a user group'),
    (1039, 'modifyGroupSubResAccess', 'Manage_Security', 'Modify sub-resource rights of a user group'),
    (1040, 'createDeviceSet', 'Manage_Security', 'Create device set'),
    (1041, 'modifyDeviceSetName', 'Manage_Security', 'Rename device set'),
    (1042, 'modifyDeviceSetDetails', 'Manage_Security', 'Modify device set'),
    (1043, 'delDeviceSet', 'Manage_Security', 'Delete device set'),
    (1044, 'addDevice', 'Manage_Security', 'Add members to device set'),
    (1045, 'delDevice', 'Manage_Security', 'Remove members from device set'),
    (1046, 'addSOGToSOG', 'Manage_Security', 'Nest device sets'),
    (1047, 'delSOGFromSOG', 'Manage_Security', 'Remove nested device sets'),
    (1048, 'createOperationSet', 'Manage_Security', 'Create operation set'),
    (1049, 'modifyOperationSetName', 'Manage_Security', 'Rename operation set'),
    (1050, 'modifyOperationSetDetails', 'Manage_Security', 'Modify operation set'),
    (1051, 'delOperationSet', 'Manage_Security', 'Delete operation set'),
    (1052, 'addOperation', 'Manage_Security', 'Add operations to operation set'),
    (1053, 'delOperation', 'Manage_Security', 'Remove operations from operation set'),
    (1054, 'addOPGToOPG', 'Manage_Security', 'Nest operation sets'),
    (1055, 'delOPGFromOPG', 'Manage_Security', 'Remove nested operation sets'),
    (1056, 'setSecurityPolicy', 'Manage_Security', 'Set security policy'),
    (1057, 'addSystemACL', 'Manage_Security', 'Add system ACL'),
    (1058, 'modifySystemACL', 'Manage_Security', 'Modify system ACL'),
    (1059, 'deleteSystemACL', 'Manage_Security', 'Delete system ACL'),
    (1060, 'createNEUser', 'Manage_Security', 'Create NE user'),
    (1061, 'deleteNEUser', 'Manage_Security', 'Delete NE user'),
    (1062, 'changeNEUserPassword', 'Manage_Security', 'Change NE user password'),
    (1063, 'queryNEUser', 'Manage_Security', 'Query NE users'),
    (1064, 'getNEUserInfo', 'Manage_Security', 'Query NE users of a user'),
    (1065, 'assignNEUser', 'Manage_Security', 'Assign NE users'),
    (1066, 'deassignNEUser', 'Manage_Security', 'Withdraw NE users');
insert into new_operation values (2001, 'setSystemMode', '*', 'Set system mode', 102);

insert into tbl_StaticTypeTable (SOClassType, SOClassName, OperationName, AccessName, AuditCategory, ID, AccessBit)
    select type, name, '*', '*', '*', id, 0 from new_class
    union all
    select c.type, c.name, '*', a.name, '*', a.id, a.position from new_access a join new_class c on c.id = a.class
    union all
    select c.type, c.name, o.name, o.access, c.label, o.id, 0 from new_operation o join new_class c on c.id = o.class;

insert into tbl_StaticTypeViewTable
        (SOClassType, SOClassName, OperationName, AccessName, ContainerClassType, ContainerClassName, ViewInfo, ViewDesc)
    select type, name, '*', '*', -1, '*', label, label from new_class
    union all
    select c.type, c.name, '*', a.name, -1, '*', a.label, a.label from new_access a join new_class c on c.id = a.class
    union all
    select c.type, c.name, o.name, '*', -1, '*', o.label, o.label from new_operation o join new_class c on c.id = o.class;

-- A class without a series is not loaded.
insert into tbl_SeriesSOClassMap (SOClassID, SeriesID) select id, series from new_class;

-- The object on which the accesses of "SecurityApplication" are granted.
insert into tbl_SecurityObjectTable (SOTypeID, OID, DomainIDList, accreteDomainFlag, IndexID)
    values (101, '101#SecurityApplication', '.0.0', 0, 301);

drop table new_operation;
drop table new_access;
drop table new_class;
