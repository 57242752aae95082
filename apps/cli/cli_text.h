/*
 * Declares the language switch, the field-filling helpers and every message as a Text constant in
 * the txt namespace. A caller passes a constant and its field values to the variadic Say, which
 * renders each value through FieldText and hands them to Fill. Engine messages go the other way,
 * from Chinese into English, through EngineText and its pattern table.
 */
#pragma once
// Every text trovium-cli shows, in English and Chinese, in one table. The
// language follows the locale: Chinese when LC_ALL, LC_MESSAGES or LANG (the
// first one set) starts with "zh", English otherwise. Names from the disk,
// paths and the volume titles of the listing are shown as they are.
//
// A text may hold "{}" fields, filled in order, or "{0}", "{1}" ... fields
// filled by position, so that a translation can put them in its own order.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_outcome.h"
#include "platform/source_file.h"

namespace trovium::cli {

// One message in both languages. Here en comes first, while EngineTextPair puts zh first, so brace
// initialisers of the two types must each be read in their own order.
struct Text {
  const char* en;
  const char* zh;
};

// True when the CLI speaks Chinese; read from the environment once.
bool ChineseOutput();
// Sets the language in place of the environment (for the tests).
void SetChineseOutput(bool chinese);

// The text in the CLI's language.
const char* Say(const Text& text);

// The text with its fields filled.
std::string Fill(const char* pattern, const std::vector<std::string>& args);

// Turns any value with a stream insertion operator into its field text, in the stream's default
// format. For a double that means six significant digits, so 1234567.0 comes out as "1.23457e+06".
template <class T>
std::string FieldText(const T& v) {
  std::ostringstream s;
  s << v;
  return s.str();
}
// Strings skip the stream and are passed through unchanged.
inline std::string FieldText(const std::string& v) { return v; }
inline std::string FieldText(const char* v) { return v; }

// Renders each argument, in order, into the vector, so the first value after the text is args[0].
// With no arguments the non-template Say(const Text&) is the better match, no filling happens, and
// any "{}" stays in the text literally.
template <class... A>
std::string Say(const Text& text, const A&... args) {
  return Fill(Say(text), std::vector<std::string>{FieldText(args)...});
}

// "cannot open PATH: why", the disk-group hint only for block devices.
std::string OpenErrorText(const platform::SourceOpenResult& r, const std::string& path);

// Why a file could not be exported, in a few words.
const char* FailureReasonText(ExportFailure reason);

// A message of the engine (its questions and notices are written in Chinese)
// in the CLI's language, line by line; a line the table does not know is
// shown as it is.
std::string EngineText(const std::string& text);

// One engine message and its English, with "{}" for the parts that vary.
struct EngineTextPair {
  // Matched against engine lines by MatchPattern, which knows only the anonymous "{}" field; a
  // "{0}"-style field here would be taken as literal text.
  const char* zh;
  // Filled by Fill with the fields captured from zh in their order of appearance, so positional
  // fields here can reorder them.
  const char* en;
};
// Built on the first call and kept for the rest of the program; EngineLine tries its entries in
// order.
const std::vector<EngineTextPair>& EngineTextTable();

namespace txt {

// Opening the source.
inline constexpr Text kOpenNotFound{"cannot open {}: no such file or device", "无法打开 {}：没有这个文件或设备"};
// Chosen by OpenErrorText for a permission error on a source that the open result does not flag as
// a block device; the single field is the path.
inline constexpr Text kOpenPermission{"cannot open {}: permission denied", "无法打开 {}：没有访问权限"};
// The block-device variant of the permission text, chosen when SourceOpenResult::is_block_device
// is set.
inline constexpr Text kOpenPermissionDisk{
    "cannot open {}: permission denied (reading a disk device needs root or membership of the 'disk' group)",
    "无法打开 {}：没有访问权限（读取磁盘设备需要 root 权限，或者加入 disk 用户组）"};
// Chosen for OpenError::kIsDirectory; the field is the path as given.
inline constexpr Text kOpenDirectory{"cannot open {}: it is a directory, not a device or image",
                                     "无法打开 {}：这是一个文件夹，不是设备或磁盘镜像"};
// Chosen for OpenError::kNotAMedium.
inline constexpr Text kOpenNotAMedium{
    "cannot open {}: it is a pipe, socket or character device, not a disk device or image file",
    "无法打开 {}：这是管道、套接字或字符设备，不是磁盘设备或镜像文件"};
// The fallback of OpenErrorText: the path first, then the system's description of the saved errno.
inline constexpr Text kOpenOther{"cannot open {}: {}", "无法打开 {}：{}"};
// The field is the source; the text covers a source smaller than one sector.
inline constexpr Text kNoWholeSector{"{} holds no whole sector", "{} 连一个完整的扇区都没有"};
inline constexpr Text kNothingRecognised{"no partition table or known file system on {}",
                                         "{} 上没有分区表，也没有可识别的文件系统"};
// {0} is the sector and {1} the source. The Chinese text names the source first, which only
// positional fields allow.
inline constexpr Text kNothingAtOffset{"no partition table or known file system at sector {} of {}",
                                      "{1} 的第 {0} 扇区处没有分区表，也没有可识别的文件系统"};
// {0} is the offset, {1} the source and {2} its sector count. By the wording, an offset of 2048 on
// a source of 2048 sectors lies at the end and gets this text.
inline constexpr Text kOffsetPastEnd{"the offset {} lies at or past the end of {}, which has only {} sectors",
                                     "偏移 {0} 已到或超过 {1} 的末尾，它只有 {2} 个扇区"};
inline constexpr Text kOffsetLine{"Offset: {}", "偏移：{}"};
inline constexpr Text kStopped{"stopped", "已停止"};
// A warning rather than an error: the text says built-in defaults take over.
inline constexpr Text kConfigMissing{
    "warning: the configuration files Base.dat and Recovery.dat beside the program could not be read; using "
    "built-in defaults",
    "警告：无法读取程序旁边的配置文件 Base.dat 和 Recovery.dat，使用内置的默认设置"};
// The English shows the parser's message alone, while the Chinese puts a prefix before it.
inline constexpr Text kUsageError{"{}", "命令行有误：{}"};
// Each line after the first is indented two spaces, and the codes are padded so the descriptions
// line up. Code 130 is the usual shell status for a process ended by SIGINT (128 + 2).
inline constexpr Text kExitCodes{
    "Exit codes:\n"
    "  0    done\n"
    "  1    usage error, or the source cannot be opened or read\n"
    "  2    nothing recognised (no partition table or known file system; with --scan: the scan found nothing)\n"
    "  3    partly done: some files failed or have unreadable sectors\n"
    "  4    the output is full or refused\n"
    "  130  interrupted (Ctrl-C)",
    "退出码：\n"
    "  0    完成\n"
    "  1    命令行有误，或者无法打开、读取来源\n"
    "  2    没有识别出任何东西（没有分区表，也没有已知的文件系统；用 --scan 时：扫描什么都没找到）\n"
    "  3    部分完成：有的文件失败了，或者有无法读取的扇区\n"
    "  4    导出位置已满或被拒绝\n"
    "  130  被中断（Ctrl-C）"};
inline constexpr Text kFlagsOff{"Flags are off unless given.", "选项不给出就是关闭的。"};
// The one-line description of the program.
inline constexpr Text kProgramAbout{"trovium-cli: read-only data recovery from disks and disk images",
                                    "trovium-cli：从磁盘和磁盘镜像中只读地恢复数据"};
// The words of --help around the options.
inline constexpr Text kHelpFlag{"print this help and exit", "显示这份帮助然后退出"};
inline constexpr Text kVersionFlag{"print the version and exit", "显示版本然后退出"};
inline constexpr Text kHelpUsage{"Usage", "用法"};
// kHelpOptionsWord and kHelpOptions share one Chinese text; only the English tells them apart.
inline constexpr Text kHelpOptionsWord{"OPTIONS", "选项"};
inline constexpr Text kHelpOptions{"Options", "选项"};
// Like the options pair, the two subcommand texts differ only in English.
inline constexpr Text kHelpSubcommand{"SUBCOMMAND", "子命令"};
inline constexpr Text kHelpSubcommands{"Subcommands", "子命令"};
inline constexpr Text kHelpPositionals{"Positionals", "参数"};
inline constexpr Text kHelpRequired{"REQUIRED", "必需"};
// kHelpNeeds and kHelpExcludes label how one option depends on or rules out another.
inline constexpr Text kHelpNeeds{"Needs", "需要"};
inline constexpr Text kHelpExcludes{"Excludes", "不能同时用"};
inline constexpr Text kUsageHint{"Run with --help for more information.", "用 --help 查看用法。"};

// ls
inline constexpr Text kNoVolumes{"No volumes found.", "没有找到分区。"};
// Four fields in order. The first has no label of its own; the others are the start sector, the
// sector count and the serial.
inline constexpr Text kVolumeHead{"[{}, start {}, {} sectors, serial {}]", "[{}，起始扇区 {}，{} 个扇区，序列号 {}]"};
// Ends in a colon and a space with no field, so what follows is appended after it.
inline constexpr Text kReadErrorsHead{"Read errors: ", "读磁盘错误："};
// A singular and plural pair. The two Chinese texts are identical, so the choice between them
// matters only in English.
inline constexpr Text kUnreadableSector{"{} unreadable sector", "{} 个扇区无法读取"};
inline constexpr Text kUnreadableSectors{"{} unreadable sectors", "{} 个扇区无法读取"};
// Begins with ", ", so it reads only as a continuation of a preceding text; its singular and
// plural Chinese texts are identical too.
inline constexpr Text kMftRecordLost{", {} MFT record lost", "，丢失 {} 个 MFT 记录"};
inline constexpr Text kMftRecordsLost{", {} MFT records lost", "，丢失 {} 个 MFT 记录"};
// Another comma-led singular and plural pair, with one field, the number of folders.
inline constexpr Text kFolderNotWhole{", {} folder not read whole", "，{} 个文件夹未完整读取"};
inline constexpr Text kFoldersNotWhole{", {} folders not read whole", "，{} 个文件夹未完整读取"};
// Each marker begins with two spaces, so it stands apart from the text written before it.
inline constexpr Text kMarkDeleted{"  (deleted)", "  （已删除）"};
inline constexpr Text kMarkGuessed{"  (guessed)", "  （位置推测）"};
inline constexpr Text kMarkPartlyRead{"  (partly read)", "  （未完整读取）"};
// Ends in ": ", so the reasons follow on the same line; the field is the source.
inline constexpr Text kListingNothingRead{"read errors: nothing could be read from {}: ",
                                          "读磁盘错误，无法从 {} 读出任何文件："};
// Also ends in ": " for the reasons that follow.
inline constexpr Text kListingIncomplete{"read errors, the listing is incomplete: ", "读磁盘错误，列表不完整："};

// recover
inline constexpr Text kNoSuchVolume{"there is no volume {} on {} (ls lists the volumes and their numbers)",
                                    "{1} 上没有编号为 {0} 的分区（ls 列出分区和它们的编号）"};
// {1} is the source and {0} the volume number, positional in both languages. The English quotes
// volume 0 by its Chinese name.
inline constexpr Text kNoSuchScannedVolume{
    "the scan of {1} found no volume {0} (scan lists the volumes it finds and their numbers; 0 is \"找到的文件\")",
    "扫描 {1} 没有找到编号为 {0} 的分区（scan 列出它找到的分区和编号；0 是“找到的文件”）"};
// The parenthesis covers the case where the options, not the user, left the selection empty.
inline constexpr Text kNothingSelected{
    "choose at least one file or folder to recover (no file or folder matches the options)",
    "请至少选择一个需要恢复的文件或目录!（没有文件或目录符合所给的选项）"};
// Refers to the output folder, without fields.
inline constexpr Text kOutputOnSource{"the output folder lies on the source device: choose a folder on another drive",
                                      "您选择的文件导出目录在您需要恢复数据的分区里，请选择其他分区里的目录!"};
inline constexpr Text kOutputNoRoom{"not enough free space for the selection plus 3 % on the output drive",
                                    "您选择的文件导出目录所在磁盘的空间不足!"};
inline constexpr Text kOutputNotFolder{"the output folder must be a writable folder",
                                       "选择的目录不合法（导出目录必须是可以写入的文件夹）"};
// The path first, then the reason, in both languages.
inline constexpr Text kCannotCreateOut{"cannot create the output folder {}: {}", "无法创建导出文件夹 {}：{}"};
// The report path first, then the reason.
inline constexpr Text kCannotWriteReport{"cannot write the report {}: {}", "无法写入恢复报告 {}：{}"};
// The field is the number of selected files whose recorded size exceeds their volume.
inline constexpr Text kUnreliableSelected{
    "{} selected files claim sizes beyond their volume: they are written as far as their data goes and marked in "
    "the report",
    "{} 个选中的文件记录的大小超出了所在分区：只导出分区内的数据，并在恢复报告中标出"};
// Fields: the file count, the byte total and the output folder.
inline constexpr Text kRecovering{"Recovering {} files ({} bytes) into {}", "正在恢复 {} 个文件（{} 字节）到 {}"};
inline constexpr Text kExportStopped{"the export was stopped", "导出文件终止！"};
inline constexpr Text kRootFailed{"the output folder could not be created; nothing was recovered",
                                  "无法创建导出目录，没有导出任何文件！"};
// The folder's path and the reason, in the same order in both languages.
inline constexpr Text kRootFailedWhy{"the output folder could not be created: {} ({}); nothing was recovered",
                                     "无法创建导出目录：{}（{}），没有导出任何文件！"};
inline constexpr Text kOutputFolder{"Output folder: {}", "导出文件夹：{}"};
// Fields: files recovered whole, files selected and bytes. The Chinese keeps that order and puts
// the selected count in parentheses.
inline constexpr Text kRecoveredWhole{"Recovered {} of {} files whole, {} bytes", "完整恢复了 {} 个文件（共选中 {} 个），{} 字节"};
// Like the other texts below that begin with "; ", it has no sentence start and reads right only
// after another text. Its fields are the number of files, then the number of sectors.
inline constexpr Text kZeroFilled{"; {} with {} unreadable sectors written as zeros",
                                  "；{} 个文件有 {} 个无法读取的扇区，已用零填充"};
inline constexpr Text kSkipped{"; {} skipped (already there)", "；{} 个已存在的文件被跳过"};
inline constexpr Text kFailed{"; {} failed", "；{} 个文件导出失败"};
// Begins with a space and a parenthesis and has no separator, so it attaches directly to the text
// before it.
inline constexpr Text kPartlyKept{" ({} of them kept in part)", "（其中 {} 个只保留了已恢复的部分数据）"};
inline constexpr Text kNotAttempted{"; {} not attempted", "；{} 个文件没有导出"};
// A "; "-led piece whose field counts the files read from guessed clusters.
inline constexpr Text kGuessedFiles{"; {} of them from guessed clusters: check them",
                                    "；其中 {} 个文件的数据位置是推测的，请检查"};
// A "; "-led piece whose field counts the files whose recorded size goes beyond their volume.
inline constexpr Text kBeyondVolume{"; {} with a size beyond their volume, written as far as their data goes",
                                    "；{} 个文件记录的大小超出了所在分区，只导出了分区内的数据"};
// Two fields: a name, then a reason.
inline constexpr Text kListFailed{"  failed: {} ({})", "  导出失败：{}（{}）"};
// Has no field; it stands for the entries left out of a list.
inline constexpr Text kListMore{"  ... and more: see the report", "  ……更多的见恢复报告"};
// kListPartial, kListGuessed, kListUnreliable and kListZeroFilled share the two-space indent of
// kListFailed and take one field each.
inline constexpr Text kListPartial{"  partial: {}", "  部分数据：{}"};
inline constexpr Text kListGuessed{"  guessed: {}", "  位置推测：{}"};
inline constexpr Text kListUnreliable{"  unreliable size: {}", "  大小不可信：{}"};
inline constexpr Text kListZeroFilled{"  unreadable sectors as zeros: {}", "  有无法读取的扇区（已用零填充）：{}"};
// The field is the report's path.
inline constexpr Text kReport{"Report: {}", "恢复报告：{}"};
// Begins with a space in English but not in Chinese; it attaches to the text before it.
inline constexpr Text kReportIncompleteMark{" (incomplete)", "（不完整）"};
inline constexpr Text kReportNotWritten{"the report could not be written", "恢复报告无法写入"};
// kOutputFull has no field.
inline constexpr Text kOutputFull{"the output drive is full; the export stopped", "导出目录所在磁盘的空间已满，导出已停止！"};

// Failure reasons of one file.
inline constexpr Text kWhyReadError{"read error", "读磁盘错误"};
// Returned by FailureReasonText for ExportFailure::kNoSpace; like every kWhy text it has no
// fields.
inline constexpr Text kWhyNoSpace{"no space left on the output drive", "导出目录所在磁盘的空间已满"};
// Returned for ExportFailure::kNameRefused.
inline constexpr Text kWhyNameRefused{"name refused by the output file system", "文件名不被接受"};
// Returned for ExportFailure::kClash.
inline constexpr Text kWhyClash{"name clash", "文件名冲突"};
// Returned for ExportFailure::kFolderFailed.
inline constexpr Text kWhyFolderFailed{"folder could not be created", "无法创建目录"};
// Returned for ExportFailure::kWriteError.
inline constexpr Text kWhyWriteError{"write error", "写入错误"};
// Returned for ExportFailure::kStopped. Its English equals kStopped, but its Chinese differs.
inline constexpr Text kWhyStopped{"stopped", "导出被终止"};
// Returned for ExportFailure::kNoData.
inline constexpr Text kWhyNoData{"data could not be located", "找不到文件数据"};

// Questions and their answers.
inline constexpr Text kExistsQuestion{"{} already exists. Overwrite?", "{}，已经存在，是否覆盖？"};
// Begins with a space, so it follows the question on the same line.
inline constexpr Text kNoTerminalSkipAll{
    " no: there is no terminal to answer, so every existing file is skipped (--yes or --overwrite overwrite "
    "overwrites)",
    " 否：没有终端可以回答，已存在的文件全部跳过（--yes 或 --overwrite overwrite 才覆盖）"};
// Lower-case y and n answer for one file, capital A and N for all files; Enter alone counts as no.
inline constexpr Text kOverwriteChoices{" [y]es, [n]o, [A]ll, [N]one (Enter: no): ",
                                        " [y]覆盖 [n]跳过 [A]全部覆盖 [N]全部跳过（回车：跳过）："};
// The prompt repeated after an answer that is not y, n, A or N.
inline constexpr Text kAnswerYnAN{"Please answer y, n, A or N: ", "请回答 y、n、A 或 N："};
// Begins with a space, like every answer text below, so it follows the prompt on the same line.
inline constexpr Text kNoTerminalNo{" no (no terminal to ask; use --yes or --no)",
                                    " 否（没有终端可以回答；可用 --yes 或 --no）"};
// The capital N marks no as the default.
inline constexpr Text kYesNoChoices{" [y/N] ", "（y 是 / N 否）"};
// The answers echoed after a question, each led by a space.
inline constexpr Text kAnsweredYes{" yes", " 是"};
inline constexpr Text kAnsweredNo{" no", " 否"};
// The no-answer variant that names the flags.
inline constexpr Text kAnsweredNoUnasked{" no (answer with --yes or --no)", " 否（可用 --yes 或 --no 回答）"};
inline constexpr Text kAnsweredCancel{" cancel", " 取消"};

// Progress lines.
inline constexpr Text kCopyProgress{"{}/{} files  {}/{} MB  remaining {}  ", "{}/{} 个文件  {}/{} MB  剩余 {}  "};
// Fields: MB done, MB in total, files found, elapsed time and remaining time. The trailing spaces
// are part of the pattern and come out in every filled line.
inline constexpr Text kScanProgress{"{}/{} MB  files {}  elapsed {}  remaining {}   ",
                                    "{}/{} MB  文件 {}  已用时间 {}  剩余 {}   "};
// Five fields: sectors done, sectors in total, percent, speed and seconds left; the trailing
// spaces are part of every filled line too.
inline constexpr Text kSectorsProgress{"{}/{} sectors  {}%  {} MB/s  {} s left   ", "{}/{} 扇区  {}%  {} MB/s  剩余 {} 秒   "};

// scan
inline constexpr Text kRangeOutside{"the range {} + {} does not lie inside the {} sectors of {}",
                                    "范围 {0} + {1} 超出了 {3} 的 {2} 个扇区"};
// kCannotWriteWhy takes a path and a reason, kCannotWrite only the path.
inline constexpr Text kCannotWriteWhy{"cannot write {}: {}", "无法写入 {}：{}"};
inline constexpr Text kCannotWrite{"cannot write {}", "无法写入 {}"};
// Fields: the source.
inline constexpr Text kScanCannotOpen{"the scan could not open {}", "扫描无法打开 {}"};
// Fields: the source.
inline constexpr Text kNoSectorReadable{"no sector of {} could be read", "{} 没有一个扇区可以读出"};
inline constexpr Text kScanStopped{"scan stopped", "扫描已停止"};
inline constexpr Text kSource{"Source: {}", "来源：{}"};
// A label, such as one of the kStat texts, then its value.
inline constexpr Text kStatLine{"{}: {}", "{}：{}"};
// A range given as its start and its count.
inline constexpr Text kUnreadableRange{"unreadable: {} + {}", "无法读取：{} + {}"};
// The statistics' labels, in the order the scan counts them.
inline constexpr Text kStatTotal{"totalSectors", "总扇区数"};
// The English labels are written as identifiers, the Chinese ones as words.
inline constexpr Text kStatDone{"doneSectors", "已扫描扇区数"};
inline constexpr Text kStatFiles{"filesFound", "找到的文件"};
inline constexpr Text kStatEbr{"ebrHits", "扩展分区表"};
inline constexpr Text kStatNtfsBoot{"ntfsBootHits", "NTFS 引导扇区"};
inline constexpr Text kStatFatBoot{"fatBootHits", "FAT 引导扇区"};
inline constexpr Text kStatExfatBoot{"exfatBootHits", "exFAT 引导扇区"};
inline constexpr Text kStatFileRecords{"fileRecordHits", "MFT 文件记录"};
inline constexpr Text kStatFatDirs{"fatDirHits", "FAT 目录扇区"};
inline constexpr Text kStatIndx{"indxHits", "NTFS 索引块"};
inline constexpr Text kStatExfatDirs{"exfatDirHits", "exFAT 目录扇区"};
// The last statistic label.
inline constexpr Text kStatUnreadable{"unreadableSectors", "无法读取的扇区"};
// The volumes the post-scan processing made.
inline constexpr Text kScanVolumesHead{"Volumes after the scan:", "扫描后的分区："};
// Seven positional fields, {0} to {6}. Fill reads only one digit, so no text can address more than
// ten fields this way.
inline constexpr Text kScanVolumeLine{"  {0}  {1}  start {2}  {3} sectors  {4} files ({5} deleted)  {6}",
                                      "  {0}  {1}  起始扇区 {2}  {3} 个扇区  {4} 个文件（{5} 个已删除）  {6}"};
inline constexpr Text kScanFoundLine{"  0  {}  {} files", "  0  {}  {} 个文件"};
// Indented deeper than kScanFoundLine, with a name and a value as its fields.
inline constexpr Text kScanFoundTypeLine{"       {}: {}", "       {}：{}"};

// sectors
inline constexpr Text kSectorCount{"Sectors: {}", "扇区数：{}"};
// kNoStructures has no field.
inline constexpr Text kNoStructures{"No file-system structures found.", "没有找到文件系统结构。"};
// Ends in "at " with no field, so the locations are appended after it; its three fields come
// before the colon.
inline constexpr Text kKindLine{"  {} {}: {} at ", "  {} {}：{} 个，位于 "};
// kNoReadBuffer has no field.
inline constexpr Text kNoReadBuffer{"not enough memory for the read buffer", "内存不足，无法分配读缓冲区"};
// The field is the number of sectors examined before the stop.
inline constexpr Text kStoppedAfter{"stopped after {} sectors", "已停止，检查了 {} 个扇区"};
// The field is the number of failed reads.
inline constexpr Text kReadsFailed{"warning: {} reads failed; the sectors they did not deliver were examined as zeros",
                                   "警告：{} 次读取失败，没有读出的扇区按全零检查"};

// devices
inline constexpr Text kDrive{"drive ", "磁盘 "};
// Has no field.
inline constexpr Text kVolume{"volume", "分区 "};
// Begins with a space in English and a comma in Chinese, so it continues the drive or volume text
// before it.
inline constexpr Text kAtSector{" at sector {}", "，起始扇区 {}"};
// The mount point first, then the free space.
inline constexpr Text kMountedOn{"  mounted on {}, {} free", "  挂载在 {}，可用 {}"};
// Begins with two spaces, like kMountedOn.
inline constexpr Text kRemovable{"  removable", "  可移动"};
// Has no field.
inline constexpr Text kNoDevices{"no drive or volume of this kind was found", "没有找到这一类的磁盘或分区"};

// --help of the commands.
inline constexpr Text kHelpOffset{
    "read the source as if it began at this sector (512 bytes each), as the partition that starts there: a boot "
    "sector found by `sectors` or a start shown by mmls; every LBA printed counts from it (default: 0)",
    "把来源当作从这个扇区（每个 512 字节）开始来读，就像从那里开始的分区：`sectors` 找到的引导扇区，或 mmls "
    "显示的起始扇区；输出的每个 LBA 都从这里算起（默认：0）"};
// The text states that the source is opened read-only.
inline constexpr Text kHelpSource{"block device or disk-image file (opened read-only)", "块设备或磁盘镜像文件（只读打开）"};
// The description of the ls command.
inline constexpr Text kHelpLs{
    "List the volumes of a disk, partition or image and their existing and deleted files, from the partition table "
    "and boot sectors",
    "根据分区表和引导扇区，列出磁盘、分区或镜像上的分区，以及其中现有的和已删除的文件"};
// The JSON flag of ls.
inline constexpr Text kHelpJson{"print the result as JSON", "以 JSON 输出结果"};
// kHelpLsDeleted and kHelpLsExisting each limit the listing to one kind of entry.
inline constexpr Text kHelpLsDeleted{"only deleted files and directories", "只列出已删除的文件和目录"};
inline constexpr Text kHelpLsExisting{"only existing files and directories", "只列出现有的文件和目录"};
// The same glob rules are repeated in kHelpRecoverPath, so a change to the matching should update
// both texts.
inline constexpr Text kHelpLsPath{
    "only files whose path inside the volume, or a folder above them, matches this glob, and the folders leading to "
    "them; repeatable. * and ? match within a name, ** across folders, [a-z] one character of a class; a leading / "
    "anchors at the volume's root, else any tail of the path may match. `recover --path` takes the same files",
    "只列出分区内路径（或其上层文件夹）符合这个通配符的文件，以及通向它们的文件夹；可以给多次。* 和 ? 只在一个名字内匹配，"
    "** 可以跨越文件夹，[a-z] 匹配一类中的一个字符；以 / 开头则从分区根目录匹配，否则可以匹配路径的任何尾部。"
    "`recover --path` 恢复的正是这些文件"};
// Lists the alphabets whose letters the text says ignore case.
inline constexpr Text kHelpIgnoreCase{
    "match --path globs regardless of case (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters)",
    "--path 的通配符不区分大小写（ASCII、Latin-1、拉丁扩展 A、希腊和西里尔字母）"};
// The text names three views, by type, by creation day and by modification day.
inline constexpr Text kHelpLsView{
    "list the files grouped by file type, by creation day or by modification day instead of by folder",
    "按文件类型、创建日期或修改日期分类列出文件，而不是按文件夹"};
// Words are separated by ';', and *.ext is the one pattern form the text allows.
inline constexpr Text kHelpLsName{
    "only files whose name holds one of these words or ends in one of these *.ext patterns, ';' between them, "
    "case ignored (ASCII)",
    "只列出文件名包含这些关键字或以这些 *.扩展名 结尾的文件，多个用';'隔开，不区分大小写（ASCII）"};
// The text counts K, M, G and T in 1024s, so 4K is 4096 bytes and 2M is 2097152.
inline constexpr Text kHelpLsMinSize{"only files of at least this size: bytes, or a number with K, M, G or T (1024s)",
                                     "只列出不小于此大小的文件：字节数，或带 K、M、G、T 的数（按 1024 计）"};
// The same size syntax as kHelpLsMinSize.
inline constexpr Text kHelpLsMaxSize{"only files of at most this size: bytes, or a number with K, M, G or T (1024s)",
                                     "只列出不大于此大小的文件：字节数，或带 K、M、G、T 的数（按 1024 计）"};
// Files that have no creation time pass this limit.
inline constexpr Text kHelpLsAfter{
    "only files created and modified at or after this time, YYYY-MM-DD[Thh:mm:ss]; files without creation time pass",
    "只列出创建和修改时间不早于此时间的文件，格式 YYYY-MM-DD[Thh:mm:ss]；没有创建时间的文件不受此限"};
// Unlike kHelpLsAfter, this text says that a bare date stands for the end of that day.
inline constexpr Text kHelpLsBefore{
    "only files created and modified at or before this time, YYYY-MM-DD[Thh:mm:ss] (a day alone: its end); files "
    "without creation time pass",
    "只列出创建和修改时间不晚于此时间的文件，格式 YYYY-MM-DD[Thh:mm:ss]（只给日期：到当天结束）；没有创建时间的文件不受此限"};
// A sort key with ",desc" appended gives the reverse order.
inline constexpr Text kHelpLsSort{
    "order of each folder's entries: name (folders first), size, ctime or mtime, with ,desc for the reverse",
    "每个文件夹中条目的顺序：name（文件夹在前）、size、ctime 或 mtime，加 ,desc 为倒序"};
// kBadSize, kBadTime and kBadSort each take the argument as given.
inline constexpr Text kBadSize{"{} is not a size: give bytes, or a number with K, M, G or T",
                               "{} 不是大小：请给出字节数，或带 K、M、G、T 的数"};
inline constexpr Text kBadTime{"{} is not a time from 1980 to 2043: give YYYY-MM-DD or YYYY-MM-DDThh:mm:ss",
                               "{} 不是 1980 至 2043 年之间的时间：请使用 YYYY-MM-DD 或 YYYY-MM-DDThh:mm:ss"};
inline constexpr Text kBadSort{"{} is not a sort order: give name, size, ctime or mtime, optionally with ,desc",
                               "{} 不是排序方式：请使用 name、size、ctime 或 mtime，可加 ,desc"};
// kBadNameBar and kBadNameWildcard have no fields.
inline constexpr Text kBadNameBar{"--name: separate several words with ';'", "--name：多个关键字请用';'隔开！"};
inline constexpr Text kBadNameWildcard{"--name: the only wildcard is *.ext", "--name：只支持通配符 *.扩展名"};
// Has no field.
inline constexpr Text kSizeRangeEmpty{"--min-size is above --max-size: nothing can be listed",
                                      "--min-size 大于 --max-size：没有文件可列出"};
// Three fields; the last is the file count.
inline constexpr Text kViewTitle{"{}  {}     ({} files)", "{}  {}     ({}个文件)"};
// kViewByTypeName, kViewByCtimeName and kViewByMtimeName name the three views of kHelpLsView.
inline constexpr Text kViewByTypeName{"by file type", "按文件类型分类"};
inline constexpr Text kViewByCtimeName{"by creation date", "按文件创建时间分类"};
inline constexpr Text kViewByMtimeName{"by modification date", "按文件修改时间分类"};
// The description of the recover command.
inline constexpr Text kHelpRecover{
    "Copy existing or deleted files of a disk, partition or image into a folder on another drive (the source is only "
    "read), from the listing of `ls`.",
    "按照 `ls` 的列表，把磁盘、分区或镜像上现有的或已删除的文件复制到另一个驱动器的文件夹里（来源只读不写）。"};
// The text says the folder, with its parents, is made when missing.
inline constexpr Text kHelpOut{"output folder on another device than the source (made, with its parents, when missing)",
                               "导出文件夹，必须在来源以外的设备上（不存在时连同上层文件夹一起创建）"};
// The text says that without --deleted or --existing both kinds are recovered.
inline constexpr Text kHelpRecoverDeleted{"only deleted files (without --deleted or --existing: both)",
                                          "只恢复已删除的文件（--deleted 和 --existing 都不给：两者都恢复）"};
inline constexpr Text kHelpRecoverExisting{"only existing files", "只恢复现有的文件"};
// The text says volumes are numbered as ls numbers them, and every volume is taken by default.
inline constexpr Text kHelpVolume{"only the volume of this number (as `ls` numbers them; default: every volume)",
                                  "只恢复这个编号的分区（编号同 `ls`；默认：所有分区）"};
// Mirrors kHelpLsPath with "recover" in place of "list"; keep the two in step.
inline constexpr Text kHelpRecoverPath{
    "only files whose path inside the volume, or a folder above them, matches this glob; repeatable (default: every "
    "file). * and ? match within a name, ** across folders, [a-z] one character of a class; a leading / anchors at "
    "the volume's root, else any tail of the path may match; `ls --path` shows the same selection",
    "只恢复分区内路径（或其上层文件夹）符合这个通配符的文件；可以给多次（默认：所有文件）。* 和 ? 只在一个名字内匹配，"
    "** 可以跨越文件夹，[a-z] 匹配一类中的一个字符；以 / 开头则从分区根目录匹配，否则可以匹配路径的任何尾部；"
    "`ls --path` 显示同样的选择"};
// The text separates files already in the output, which follow the flag, from files this export
// wrote itself, which are numbered instead.
inline constexpr Text kHelpOverwrite{
    "a file that was in the output before: ask, overwrite or skip (default: ask when standard input is a terminal, "
    "else skip; a file this export wrote itself is never overwritten but numbered)",
    "导出文件夹里原来就有的文件：ask 询问、overwrite 覆盖或 skip 跳过（默认：标准输入是终端时询问，否则跳过；"
    "这次导出自己写的文件从不覆盖，而是加编号）"};
// The three choices for unreadable sectors, with keep as the text's default.
inline constexpr Text kHelpOnReadError{
    "unreadable sectors: empty (remove the file), keep (keep what was read) or zeros (write zeros) (default: keep)",
    "无法读取的扇区：empty 删除这个文件、keep 保留已读出的部分或 zeros 写入零（默认：keep）"};
// The text ties --yes to --overwrite ask, where it overwrites every existing file.
inline constexpr Text kHelpRecoverYes{
    "answer yes to every question instead of asking: under --overwrite ask (the default on a terminal) every file "
    "already in the output is overwritten",
    "所有问题都回答“是”而不询问：在 --overwrite ask（终端上的默认）下，导出文件夹里已有的文件全部覆盖"};
// The text gives the same rule as kNoWithOverwrite: --no cannot go with --overwrite overwrite.
inline constexpr Text kHelpRecoverNo{
    "answer no to every question instead of asking: nothing is ever overwritten, so it cannot go with --overwrite "
    "overwrite",
    "所有问题都回答“否”而不询问：什么都不覆盖，所以不能和 --overwrite overwrite 一起用"};
// The text puts report.json in the output folder by default.
inline constexpr Text kHelpReport{
    "write the recovery report (JSON, every selected file with its outcome) to this file (default: report.json in the "
    "output folder beside the recovered files)",
    "把恢复报告（JSON，每个选中的文件及其结果）写到这个文件（默认：导出文件夹里、恢复的文件旁边的 report.json）"};
// Quotes volume 0 by its Chinese name, as kNoSuchScannedVolume does.
inline constexpr Text kHelpRecoverScan{
    "run one deep scan (--mode, --start/--count as for `scan`) and recover from what it found: the volumes rebuilt "
    "from the structures it met, and \"找到的文件\" (volume 0), the files found by their content, under one folder "
    "per type",
    "先做一次深度扫描（--mode、--start/--count 同 `scan`），再从扫描找到的东西里恢复：根据找到的结构重建的分区，"
    "以及“找到的文件”（分区 0），即按内容找到的文件，每种类型一个文件夹"};
// The field is the source.
inline constexpr Text kScanFoundNothing{"the deep scan of {} found no volume and no file",
                                        "深度扫描 {} 没有找到任何分区或文件"};
// The text marks files from guessed clusters as "guessed" in the JSON.
inline constexpr Text kHelpRecoverJson{"print the summary as JSON (files read from guessed clusters marked \"guessed\")",
                                       "以 JSON 输出总结（数据位置是推测的文件标为 \"guessed\"）"};
// Has no field.
inline constexpr Text kNoWithOverwrite{"--no never overwrites; it cannot be given with --overwrite overwrite",
                                       "--no 从不覆盖，不能和 --overwrite overwrite 一起给出"};
// Quotes the Chinese name of the found files.
inline constexpr Text kHelpScan{
    "Deep scan of a device or image: every sector examined for files and file-system structures; unreadable sectors "
    "are listed; at the end, the volumes rebuilt from what was found and \"找到的文件\", the files found by their "
    "content",
    "深度扫描设备或镜像：检查每一个扇区，寻找文件和文件系统结构；列出无法读取的扇区；最后列出根据找到的东西重建的分区，"
    "以及“找到的文件”，即按内容找到的文件"};
// Each mode has a name and a number from 1 to 6, and the text accepts either. The indentation
// lines up the descriptions.
inline constexpr Text kHelpMode{
    "what the scan looks for, by name or number (default: all):\n"
    "  all (1)        every file and structure on the source\n"
    "  deleted (2)    deleted files: only the free space of the volumes is read\n"
    "  partition (3)  a whole partition\n"
    "  usb (4)        a USB stick or memory card\n"
    "  recycle (5)    files of an emptied recycle bin: only the free space is read\n"
    "  disk (6)       a whole physical disk",
    "扫描找什么，用名字或数字（默认：all）：\n"
    "  all (1)        来源上所有的文件和结构\n"
    "  deleted (2)    已删除的文件：只读分区的空闲空间\n"
    "  partition (3)  整个分区\n"
    "  usb (4)        U 盘或存储卡\n"
    "  recycle (5)    清空了的回收站里的文件：只读空闲空间\n"
    "  disk (6)       整个物理磁盘"};
// The range counts from --offset, and only hits that start inside it are reported.
inline constexpr Text kHelpStart{
    "first LBA of the range to scan, counted from --offset; only hits that start in the range are reported "
    "(default: the whole source)",
    "扫描范围的第一个 LBA，从 --offset 算起；只报告从范围内开始的发现（默认：整个来源）"};
// The number of sectors in the scanned range.
inline constexpr Text kHelpCount{"sectors in the range to scan (default: the whole source)",
                                 "扫描范围的扇区数（默认：整个来源）"};
// Names two video volumes by their Chinese names, and says this run neither offers nor saves scan
// data.
inline constexpr Text kHelpVideo{
    "instead of the deep scan, the video fragment scan for this run: mov rebuilds fragmented MOV/MP4 files from "
    "their movie headers and the samples found on the source (volume \"视频文件\", with the photos found on the "
    "way), mts chains runs of 192-byte transport-stream packets into MTS files (volume \"MTS视频\"); the scan "
    "data is neither offered nor saved",
    "本次不做深度扫描，而做视频碎片扫描：mov 根据影片头和在来源上找到的视频帧重组有碎片的 MOV/MP4 文件（分区“视频文件”，"
    "连同扫描中找到的照片），mts 把 192 字节传输流包的连续片段串成 MTS 文件（分区“MTS视频”）；不提供也不保存扫描数据"};
// "-" means standard output, and FILE is created before the scan starts.
inline constexpr Text kHelpScanJson{
    "write the statistics, every hit and the volumes found (with their files, as `ls --json` writes them) as JSON "
    "to FILE, - for standard output; FILE is created before the scan starts (default: not written)",
    "把统计、每一个发现和找到的分区（连同其中的文件，格式同 `ls --json`）以 JSON 写到 FILE，- 表示标准输出；"
    "FILE 在扫描开始前创建（默认：不写）"};
// The text says that without --yes or --no the answer is no, and says so.
inline constexpr Text kHelpScanYes{"answer yes to the scan's questions (without --yes or --no: no, and said so)",
                                   "扫描的问题都回答“是”（--yes 和 --no 都不给：回答“否”并说明）"};
// Has no field.
inline constexpr Text kHelpScanNo{"answer no to the scan's questions", "扫描的问题都回答“否”"};
// Under the text's default, a scan of two minutes or more asks on a terminal and does not save
// without one.
inline constexpr Text kHelpSaveScan{
    "yes: save the scan data when the scan ends, whatever its length; no: never save (default: a scan of two "
    "minutes or more asks on a terminal, and without a terminal does not save)",
    "yes：扫描结束时保存扫描数据，无论扫描多久；no：不保存（默认：扫描两分钟以上时在终端上询问，没有终端则不保存）"};
// Under the text's default, it asks on a terminal and scans afresh without one.
inline constexpr Text kHelpReuseScan{
    "yes: reuse the saved scan data of this source when there is some; no: scan afresh (default: ask on a "
    "terminal, and without a terminal scan afresh)",
    "yes：有本来源保存的扫描数据时复用；no：重新扫描（默认：在终端上询问，没有终端则重新扫描）"};
// The text names DiskScanData.dat in the state folder as the default.
inline constexpr Text kHelpScanData{"keep the scan data in FILE (default: DiskScanData.dat in the state folder)",
                                    "扫描数据保存在 FILE（默认：状态目录中的 DiskScanData.dat）"};
// Begins with a space, like the other answer texts.
inline constexpr Text kNoTerminalNoScanData{" no (no terminal to ask; use --reuse-scan or --save-scan yes|no)",
                                            " 否（没有终端可以回答；可用 --reuse-scan 或 --save-scan yes|no）"};
// kScanDataReused and kScanDataSaved take the file's path.
inline constexpr Text kScanDataReused{"Reused the scan data in {}", "已复用 {} 中的扫描数据"};
inline constexpr Text kScanDataSaved{"Scan data saved to {}", "扫描数据已保存到 {}"};
// Has no field.
inline constexpr Text kScanDataNoPlace{"no folder for the scan data: give --scan-data FILE",
                                       "没有保存扫描数据的目录：请用 --scan-data FILE"};
// Fields: hits done, then hits in total; kScanDataSaving uses the same order.
inline constexpr Text kScanDataLoading{"loading saved scan data: {}/{} hits", "加载保存的扫描数据：{}/{} 个发现"};
inline constexpr Text kScanDataSaving{"saving scan data: {}/{} hits", "保存扫描数据：{}/{} 个发现"};
// The description of the sectors command.
inline constexpr Text kHelpSectors{
    "Classify every sector of a device or image and list the file-system structures found",
    "给设备或镜像的每一个扇区分类，列出找到的文件系统结构"};
// The description of the devices command.
inline constexpr Text kHelpDevices{"List the drives and volumes a recovery can read", "列出可以用来恢复的磁盘和分区"};
// The JSON flag of devices.
inline constexpr Text kHelpDevicesJson{"print the list as JSON", "以 JSON 输出列表"};
// Four list types, 0 to 3, with 0 as the text's default.
inline constexpr Text kHelpListType{
    "0 volumes then drives, 1 volumes, 2 drives, 3 removable volumes then removable drives (default: 0)",
    "0 先分区后磁盘，1 分区，2 磁盘，3 先可移动分区后可移动磁盘（默认：0）"};

// `preview`.
inline constexpr Text kHelpPreview{
    "Show what the desktop program's preview shows for one file, read from the source: its text (office documents "
    "as their text, archives as their listing), or a hexadecimal dump; for a picture only its type and size",
    "显示桌面程序的预览为一个文件显示的内容（从来源读出）：它的文字（Office 文档显示文字，压缩文件显示文件列表），"
    "或者十六进制数据；图片只显示类型和大小"};
// The volume is numbered as ls numbers them.
inline constexpr Text kHelpPreviewVolume{"the volume of the file, as `ls` numbers them",
                                         "文件所在分区的编号（编号同 `ls`）"};
// The path has the dir/name form that ls shows.
inline constexpr Text kHelpPreviewPath{"the file's path inside the volume, as `ls` shows it (dir/name)",
                                       "文件在分区内的路径，和 `ls` 显示的一样（目录/名字）"};
// The file is picked by the sector where it starts, given with --lba.
inline constexpr Text kHelpPreviewScan{
    "run one deep scan (--mode, --start/--count as for `scan`) and preview the file it found by its content that "
    "starts at --lba",
    "运行一次深度扫描（--mode、--start/--count 同 `scan`），预览它按内容找到的、从 --lba 开始的文件"};
// The field is data_lba in `scan --json`.
inline constexpr Text kHelpPreviewLba{"with --scan: the first sector of the found file (its data_lba in `scan --json`)",
                                      "用 --scan 时：找到的文件的第一个扇区（`scan --json` 中的 data_lba）"};
// Points to the JSON description in docs/json.md.
inline constexpr Text kHelpPreviewJson{
    "print the result as JSON: the file, its type, how it is shown and the text or the dump (see docs/json.md)",
    "以 JSON 输出结果：文件、类型、显示方式以及文字或十六进制数据（见 docs/json.md）"};
// The two ways of naming a file to preview.
inline constexpr Text kPreviewWhich{"give --volume and --path, or --scan and --lba",
                                    "请给出 --volume 和 --path，或者 --scan 和 --lba"};
// {0} is the volume, {1} the source and {2} the path. The Chinese names the source first, so all
// three are positional.
inline constexpr Text kNoSuchFile{"volume {0} of {1} holds no file {2} (ls shows the paths)",
                                  "{1} 的分区 {0} 中没有文件 {2}（ls 显示路径）"};
// The field is the path.
inline constexpr Text kPathIsFolder{"{} is a folder, not a file", "{} 是文件夹，不是文件"};
// {1} is the source and {0} the sector, positional in both languages.
inline constexpr Text kNoFoundFileAt{"the scan of {1} found no file that starts at sector {0}",
                                     "扫描 {1} 没有找到从扇区 {0} 开始的文件"};
// The field is the file's name or path.
inline constexpr Text kCannotReadFile{"the data of {} could not be read", "无法读出 {} 的数据"};
// Fields: the name, the byte count and a way of showing it. The Chinese puts no space before the
// third field, so a word placed there follows directly.
inline constexpr Text kPreviewHead{"{0}: {1} bytes, shown as {2}", "{0}：{1} 字节，显示为{2}"};
// kShownAsText, kShownAsDump and kShownAsPicture are the three ways of showing.
inline constexpr Text kShownAsText{"text", "文字"};
inline constexpr Text kShownAsDump{"hexadecimal dump", "十六进制数据"};
inline constexpr Text kShownAsPicture{"picture", "图片"};
// {0} is the picture's type and {1} its size in bytes.
inline constexpr Text kPreviewPicture{"picture ({0}), {1} bytes", "图片（{0}），{1} 字节"};
// The field is the number of bytes shown.
inline constexpr Text kPreviewLarge{"only the first {} bytes are shown", "只显示开头的 {} 字节"};

}  // namespace txt
}  // namespace trovium::cli
