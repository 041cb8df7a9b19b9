// Entry point of the one executable: the application, and (later) the capture helper.

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "app/cli.hpp"
#include "app/diagnostics.hpp"
#include "app/shell.hpp"
#include "base/log.hpp"

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

int run_start(const vantelorix::cli::Start&) {
  vantelorix::shell::WindowOptions options;
  options.title = "Vantelorix";
  options.icon = vantelorix::cli::app_icon(128);
  vx::Status status = [&]() -> vx::Status {
    vantelorix::shell::Host host = VX_TRY(vantelorix::shell::Host::create());
    VX_TRY(host.open(options, [](vantelorix::shell::FrameContext&) {}));
    vx::log::info("vantelorix::shell", "main window open");
    return host.run();
  }();
  if (!status) {
    std::fprintf(stderr, "Error: %s\n", status.error().display().c_str());
    return 1;
  }
  return 0;
}

int not_built(const char* what) {
  std::fprintf(stderr, "Error: %s is not part of this build yet\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  vantelorix::diagnostics::init_logging();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return std::visit(
      Overloaded{
          [](const vantelorix::cli::WriteIcon& icon) {
            vx::Status status = vantelorix::cli::write_icon(icon.path, icon.size);
            if (status) return 0;
            std::fprintf(stderr, "write icon: %s\n", status.error().display().c_str());
            return 1;
          },
          [](const vantelorix::cli::InstallOcrModels& install) {
            vx::Result<std::string> line = vantelorix::cli::install_ocr_models(install.source_dir);
            if (line) {
              std::printf("%s\n", line->c_str());
              return 0;
            }
            std::fprintf(stderr, "install OCR models: %s\n", line.error().display().c_str());
            return 1;
          },
          [](const vantelorix::cli::CaptureHelper&) { return not_built("--capture-helper"); },
          [](const vantelorix::cli::PrintUsage&) {
            std::printf("%s\n", vantelorix::cli::kUsage);
            return 0;
          },
          [](const vantelorix::cli::PrintVersion&) {
            std::printf("%s\n", vantelorix::cli::kVersion);
            return 0;
          },
          [](const vantelorix::cli::Start& start) { return run_start(start); },
      },
      vantelorix::cli::parse(args));
}
