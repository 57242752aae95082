#include <CLI/CLI.hpp>

#include <iostream>
#include <vector>

#include "cli_text.h"
#include "cmd_devices.h"
#include "cmd_ls.h"
#include "cmd_preview.h"
#include "cmd_recover.h"
#include "cmd_scan.h"
#include "cmd_sectors.h"
#include "core/program_identity.h"
#include "core/soft_config.h"
#include "platform/crash_handler.h"

// A crash anywhere, also before main, leaves a report in the state folder.
TROVIUM_CRASH_HANDLER_BEFORE_MAIN(trovium::kProgramVersion, trovium::kProgramBuild)


namespace {

// --help in the CLI's language: the formatter's words, the groups and the
// help and version flags (the commands' own texts come from the table).
// Value placeholders (TEXT, UINT) stay as they are, like SOURCE.
void LocalizeHelp(CLI::App& app) {
  namespace txt = trovium::cli::txt;
  using trovium::cli::Say;
  const trovium::cli::Text* labels[] = {&txt::kHelpUsage,       &txt::kHelpOptionsWord, &txt::kHelpSubcommand,
                                        &txt::kHelpPositionals, &txt::kHelpRequired,    &txt::kHelpNeeds,
                                        &txt::kHelpExcludes};
  std::vector<CLI::App*> apps = app.get_subcommands({});
  apps.push_back(&app);
  for (CLI::App* a : apps) {
    for (const trovium::cli::Text* label : labels) a->get_formatter()->label(label->en, Say(*label));
    if (a != &app) {
      a->group(Say(txt::kHelpSubcommands));
      a->set_help_flag("-h,--help", Say(txt::kHelpFlag));
    }
    for (CLI::Option* opt : a->get_options()) {
      if (opt->get_group() == "Options") opt->group(Say(txt::kHelpOptions));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using trovium::cli::Say;
  namespace txt = trovium::cli::txt;
  trovium::cli::ChineseOutput();  // the language is read once, before any thread starts
  CLI::App app{Say(txt::kProgramAbout)};
  app.set_help_flag("-h,--help", Say(txt::kHelpFlag));
  app.require_subcommand(1);
  trovium::cli::SectorsOptions sectors;
  CLI::App* sectors_cmd = trovium::cli::AddSectorsCommand(app, sectors);
  trovium::cli::ScanOptions scan;
  CLI::App* scan_cmd = trovium::cli::AddScanCommand(app, scan);
  trovium::cli::LsOptions ls;
  CLI::App* ls_cmd = trovium::cli::AddLsCommand(app, ls);
  trovium::cli::DevicesOptions devices;
  CLI::App* devices_cmd = trovium::cli::AddDevicesCommand(app, devices);
  trovium::cli::RecoverOptions recover;
  CLI::App* recover_cmd = trovium::cli::AddRecoverCommand(app, recover);
  trovium::cli::PreviewOptions preview;
  CLI::App* preview_cmd = trovium::cli::AddPreviewCommand(app, preview);
  app.set_version_flag("--version", std::string("trovium-cli ") + trovium::kProgramVersion, Say(txt::kVersionFlag));
  app.footer(Say(txt::kExitCodes));
  for (CLI::App* sub : app.get_subcommands({}))
    sub->footer(std::string(Say(txt::kFlagsOff)) + "\n\n" + Say(txt::kExitCodes));
  LocalizeHelp(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end well; every error of the command line is a usage error.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << Say(txt::kUsageError, e.what()) << "\n" << Say(txt::kUsageHint) << "\n";
    return 1;
  }
  // The edition's switches (which devices are listed, the export folder name)
  // come from the files beside the program; without them every switch is off.
  if (!trovium::LoadSoftConfig()) std::cerr << "trovium-cli: " << Say(txt::kConfigMissing) << "\n";
  if (sectors_cmd->parsed()) return trovium::cli::RunSectorsCommand(sectors);
  if (scan_cmd->parsed()) return trovium::cli::RunScanCommand(scan);
  if (ls_cmd->parsed()) return trovium::cli::RunLsCommand(ls);
  if (devices_cmd->parsed()) return trovium::cli::RunDevicesCommand(devices);
  if (recover_cmd->parsed()) return trovium::cli::RunRecoverCommand(recover);
  if (preview_cmd->parsed()) return trovium::cli::RunPreviewCommand(preview);
  return 0;
}
