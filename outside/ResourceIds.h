#pragma once

// Numbers of the resource library's strings, by their use. The texts live in
// resources/strings/strings.txt; formats list their arguments in order.
namespace zentrel::StringId {

constexpr int AutomationInitFailed = 100;
constexpr int AboutMenuItem = 101;
constexpr int InstallOverOtherVersion = 108;  // %d.%d.%d%s: major, minor, build, suffix
constexpr int PausePrompt = 109;
constexpr int StartPrompt = 110;
constexpr int SingleShotPrompt = 111;
constexpr int ShiftPrefix = 112;
constexpr int CtrlPrefix = 113;
constexpr int AltPrefix = 114;
constexpr int NoKey = 115;
constexpr int KeyInUse = 116;
constexpr int ReserveFileFailed = 117;   // %s: the recording's path
constexpr int InstallSameVersion = 119;  // %d.%d.%d%s: major, minor, build, suffix
constexpr int RecordingResult = 120;     // %d %d: frames written, frames dropped
constexpr int RecordingSavedAs = 121;    // %s: the recording's path, below the result
constexpr int StopCaption = 123;
constexpr int StartCaption = 124;
constexpr int PauseCaption = 125;
constexpr int ResumeCaption = 126;
constexpr int StartPausedCaption = 127;
constexpr int LockPanPrompt = 128;
constexpr int UninstallQuestion = 129;
constexpr int AutomaticCompressor = 134;
constexpr int UncompressedFrames = 135;
constexpr int DefaultsQuestion = 136;
constexpr int ScreenAreaTab = 141;
constexpr int HotKeysTab = 142;
constexpr int AviFileTab = 143;
constexpr int SoundTab = 144;
constexpr int ProductKeyName = 148;  // also the idle window title
constexpr int RecordingTitle = 149;
constexpr int PausedTitle = 150;
constexpr int HelpShortcut = 158;
constexpr int ReadmeShortcut = 159;
constexpr int HomePageShortcut = 160;
constexpr int UninstallShortcut = 161;
constexpr int SetupTitle = 162;
constexpr int FolderNotCreated = 163;   // %s: the folder
constexpr int FolderNotWritable = 164;  // %s: the folder
constexpr int InstallIncomplete = 165;
constexpr int OtherTab = 169;
constexpr int SoundWriteFailed = 171;
constexpr int DeleteAllNotesQuestion = 172;
constexpr int NotesFileFilter = 173;
constexpr int NotesMenu = 174;
constexpr int SaveNotesFirstQuestion = 175;
constexpr int InstallFolderFailed = 176;  // %s: the folder
constexpr int SetupCaption = 177;
constexpr int InstallFinished = 179;
constexpr int CaptureAddInMissing = 180;
constexpr int SortNotesItem = 191;
constexpr int HomePageAddress = 192;
constexpr int FirstPlaceholderEntry = 193;  // picker entries up to the "()" entry
constexpr int FirstPlaceholderText = 205;   // inserted text of picker entry i: 205 + i
// The main dialog's pages, messages and status.
constexpr int IntegerOutOfRange = 2101;  // %s %d %d: field, lowest, highest
constexpr int IntegerExpected = 2102;    // %s: field
constexpr int NumberExpected = 2103;     // %s: field
constexpr int FolderMissing = 2104;      // %s %s: field, folder
constexpr int AviFileFilter = 2105;
constexpr int AllFilesFilter = 2106;
constexpr int SaveRecordingTitle = 2107;
constexpr int ConfigureTitle = 2108;       // %s: the compressor's description
constexpr int OptionRefused = 2109;        // %s %s: option, value
constexpr int LiveStatusRecording = 2110;  // %s %d %d %s: elapsed, written, dropped, file size
constexpr int LiveStatusPaused = 2111;     // the same while paused
constexpr int ShowWindowItem = 2112;
constexpr int DefaultsTitle = 2113;
// The installer's and uninstaller's own messages.
constexpr int EssentialFilesMissing = 2201;  // %s %s: the source folder, the missing files
constexpr int FolderNameTooLong = 2202;      // %s %d: the folder, the longest allowed
constexpr int AllUsersNeedsRoot = 2203;
constexpr int CopyFailed = 2204;  // %s %s %s: the file, the folder, the reason
constexpr int NothingToUninstall = 2205;
constexpr int InstallingForUserOnly = 2206;
constexpr int LanguageCode = 27000;
constexpr int VersionCheckFailed = 27016;

}  // namespace zentrel::StringId

namespace zentrel::IconId {

constexpr int Paused = 128;
constexpr int Recording = 129;
constexpr int Idle = 145;

}  // namespace zentrel::IconId

namespace zentrel::DialogId {

constexpr int About = 100;
constexpr int MainDialog = 102;
constexpr int HotKeysPage = 109;
constexpr int ScreenAreaPage = 110;
constexpr int AviFilePage = 111;
constexpr int SoundPage = 112;
constexpr int OtherPage = 138;
constexpr int FrameRateInfo = 161;
constexpr int InstallFolderDialog = 136;
constexpr int AgreementDialog = 162;
constexpr int NoteWindow = 154;
constexpr int NoteSettings = 156;

}  // namespace zentrel::DialogId

namespace zentrel::MenuId {

constexpr int Notes = 155;

}  // namespace zentrel::MenuId
