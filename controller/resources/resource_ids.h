/*
 * Integer constants for the resources, usable as case labels and shared by all sources without a
 * second definition. A number identifies a resource only together with its kind: menus, toolbars,
 * icons and strings are separate number spaces, and 128 occurs in all four. Commands and icons are
 * the exception, as ArtworkIcon takes either in one parameter, so those two sets must stay
 * disjoint; icons lie in 128..196 and commands start at 32771. The compiler does not reject two
 * constants of equal value, so a new number has to be checked against the others of its kind.
 */
#pragma once
// Numbers of the program's commands, menus, dialogs, bitmaps, cursors and strings.

namespace res {

// Commands of the main window.
inline constexpr int kConnect = 32771;
// No command may take the value 0, which ToolbarButtons returns as a separator.
inline constexpr int kDisconnect = 32772;
inline constexpr int kRefresh = 32773;
inline constexpr int kReceive = 32774;
inline constexpr int kSend = 32775;
// 32776 has no constant, and neither have several later numbers, so a loop from kConnect to
// kMultiJoin would meet ids that name no command here.
inline constexpr int kDirectorySettings = 32777;
inline constexpr int kShowRemote = 32778;
inline constexpr int kRename = 32779;
inline constexpr int kLock = 32780;
inline constexpr int kDelete = 32781;
inline constexpr int kPassThrough = 32782;
inline constexpr int kToggleDataBar = 32785;
inline constexpr int kToggleToolbar2 = 32786;
inline constexpr int kToggleToolbar3 = 32787;
inline constexpr int kToggleFreeSpaceBar = 32788;
inline constexpr int kViewSwitch = 32789;
inline constexpr int kPlayOnPc = 32791;
inline constexpr int kSize1 = 32795;  // 80 x 60; 32796..32799 the larger sizes
// The five sizes are consecutive, so the id minus kSize1 gives an index 0..4: 32797 - 32795 = 2,
// the third size. kLarger follows directly, so a range test must end at kSize5.
inline constexpr int kSize5 = 32799;
inline constexpr int kLarger = 32800;
inline constexpr int kSmaller = 32801;
inline constexpr int kReservation = 32803;
inline constexpr int kMultiSend = 32805;
inline constexpr int kCopy = 32808;
inline constexpr int kJoin = 32809;
inline constexpr int kEdit = 32810;
// The recording editor's marker bar menu.
inline constexpr int kEditPlaceMarkers = 32815;
inline constexpr int kEditTruncate = 32816;
inline constexpr int kEditSplit = 32817;
inline constexpr int kEditDeleteMarker = 32818;
inline constexpr int kEditDeleteRange = 32819;
inline constexpr int kEditMoveRange = 32820;
inline constexpr int kConvertToM2t = 32823;
inline constexpr int kSplitMpg = 32824;
inline constexpr int kSelectAll = 32828;
inline constexpr int kMultiReceive = 32829;
inline constexpr int kMultiJoin = 32830;
inline constexpr int kAppAbout = 57664;
inline constexpr int kAppExit = 57665;
// 59392 is 0xE800, the value of kBarToolbar1 below: the command and the bar share one number, so
// the two must not be mixed in one switch.
inline constexpr int kViewToolbar = 59392;
inline constexpr int kViewStatusBar = 59393;

// Menus, toolbars and bars.
inline constexpr int kMainMenu = 128;
// Equal to kMainMenu. This is the toolbar number that ToolbarButtons expects, not the window id
// kBarToolbar1.
inline constexpr int kToolbar1 = 128;
inline constexpr int kToolbar2 = 132;
inline constexpr int kToolbar3 = 134;
inline constexpr int kMenuOnRecording = 138;
inline constexpr int kMenuBesideRecordings = 139;
inline constexpr int kMenuDisconnected = 140;
inline constexpr int kBarToolbar1 = 0xE800;
// The bars from here on do not share a number with their toggle command, and no fixed offset links
// them: kToggleDataBar is the first toggle (32785) but kBarData the third of these bars (0xE833).
// Pair them by name.
inline constexpr int kBarToolbar2 = 0xE831;
inline constexpr int kBarToolbar3 = 0xE832;
inline constexpr int kBarData = 0xE833;
inline constexpr int kBarFreeSpace = 0xE834;

// Dialogs, pictures and cursors.
inline constexpr int kAboutDialog = 100;
inline constexpr int kDataBarDialog = 103;
inline constexpr int kFreeSpaceBarDialog = 104;
inline constexpr int kBarPicture = 137;
inline constexpr int kScreenUpDialog = 185;
inline constexpr int kFileInfoDialog = 187;
inline constexpr int kSplashPicture = 209;
inline constexpr int kSplashDialog = 210;
inline constexpr int kLockIcon = 227;
inline constexpr int kDragCursor = 230;

// Icons: the program's own, and the buttons of the remote controller and the recording editor.
inline constexpr int kIconApp = 128;
// Icon numbers are interleaved with dialog numbers: 185 and 187 are dialogs, so a range test from
// kIconPlay to kIconMarker would accept them too.
inline constexpr int kIconPlay = 172;
inline constexpr int kIconRecord = 173;
inline constexpr int kIconPause = 174;  // "ﾌﾘｰｽﾞ"
inline constexpr int kIconFastForward = 175;
inline constexpr int kIconRewind = 176;
inline constexpr int kIconStop = 177;
inline constexpr int kIconStill = 178;
inline constexpr int kIconSlow = 179;
inline constexpr int kIconPreviousFile = 180;
inline constexpr int kIconNextFile = 181;
inline constexpr int kIconRemoteWindow = 183;
inline constexpr int kIconThumbnailToggle = 186;
inline constexpr int kIconMarker = 196;

// Strings.
inline constexpr int kStrDocument = 128;
// TaviStringUtf8 returns "" for an id it does not know, so a constant added here without a table
// entry shows up as an empty text, not as an error.
inline constexpr int kStrConnectFailed = 28672;
inline constexpr int kStrConnectError = 28673;
inline constexpr int kStrDisconnectFailed = 28674;
inline constexpr int kStrDisconnectError = 28675;
inline constexpr int kStrConfirm = 28684;
inline constexpr int kStrCaption = 28688;
inline constexpr int kStrTooManyFiles = 28702;
inline constexpr int kStrNameLocked = 28704;
inline constexpr int kStrFileNameError = 28705;
inline constexpr int kStrOverwriteQuestion = 28706;
inline constexpr int kStrOverwriteConfirm = 28707;
inline constexpr int kStrNotConnected = 28709;
inline constexpr int kStrUsbBusy = 28710;
inline constexpr int kStrBarConnect = 28711;
inline constexpr int kStrBarPc = 28712;
inline constexpr int kStrBarRecorder = 28713;
inline constexpr int kStrBarData = 28714;
inline constexpr int kStrBarFreeSpace = 28715;
inline constexpr int kStrRefreshFailed = 28719;
inline constexpr int kStrSendQuestion = 28720;
inline constexpr int kStrReservationFile = 28748;
inline constexpr int kStrReservationSaveFailed = 28749;
inline constexpr int kStrFileSaveError = 28750;
inline constexpr int kStrFontFace = 28861;

// Strings of the directory settings.
inline constexpr int kStrFolderBrowseTitle = 28689;
inline constexpr int kStrReceiveFolderLabel = 28691;
inline constexpr int kStrFolderMissing = 28693;

// Strings of the operations on recordings (rename, lock, delete, copy, join).
inline constexpr int kStrNameMissing = 28676;
// The groups are sorted by use, not by value: 28676..28683 fill the gap between
// kStrDisconnectError and kStrConfirm above. A gap in one group may therefore be taken in another.
inline constexpr int kStrInputError = 28677;
inline constexpr int kStrNameExists = 28678;
inline constexpr int kStrRenameLocked = 28679;
inline constexpr int kStrRenameError = 28680;
inline constexpr int kStrDeleteLocked = 28681;
inline constexpr int kStrDeleteError = 28682;
inline constexpr int kStrDeleteQuestion = 28683;
inline constexpr int kStrFileCountError = 28703;
inline constexpr int kStrRenameMessage = 28820;
inline constexpr int kStrCopyMessage = 28821;
inline constexpr int kStrRenameButton = 28822;
inline constexpr int kStrCopyButton = 28823;
inline constexpr int kStrRenameCaption = 28824;
inline constexpr int kStrCopyCaption = 28825;
inline constexpr int kStrCopyNoSpace = 28826;
inline constexpr int kStrFreeSpaceError = 28827;
inline constexpr int kStrNothingToJoin = 28828;
inline constexpr int kStrJoinImpossible = 28829;
inline constexpr int kStrJoinDone = 28841;
inline constexpr int kStrJoinDoneCaption = 28842;
inline constexpr int kStrJoinFailed = 28843;
inline constexpr int kStrJoinFailedCaption = 28844;
// The highest string number here, but not of the table: string_table.h declares 28900 and 28901
// outside this namespace, and new ids must avoid those as well.
inline constexpr int kStrCopyTooManyFiles = 28886;

}  // namespace res
