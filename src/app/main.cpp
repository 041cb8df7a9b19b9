// Entry point of the one executable: the application, and the capture helper.

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "app/app_start.hpp"
#include "app/capture/helper.hpp"
#include "app/cli.hpp"
#include "app/diagnostics.hpp"

namespace {

// Merges the call operators of several lambdas into one overload set, so that std::visit picks the
// one whose parameter matches the alternative held. C++20 deduces Ts from the braces, without a
// deduction guide.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

int main(int argc, char** argv) {
  vantelorix::diagnostics::init_logging();
  // Skips the program name: argc 3 gives two arguments. With argc 0 the offset is 0 too, so the
  // range is empty and does not start past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The value returned is the process exit code. std::visit needs a handler for each alternative,
  // all returning the same type, so a new command without a lambda here does not compile.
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
          [](const vantelorix::cli::CaptureHelper& helper) {
            return vantelorix::capture::helper::main(helper.request_path);
          },
          [](const vantelorix::cli::PrintUsage&) {
            std::printf("%s\n", vantelorix::cli::kUsage);
            return 0;
          },
          [](const vantelorix::cli::PrintVersion&) {
            std::printf("%s\n", vantelorix::cli::kVersion);
            return 0;
          },
          [](const vantelorix::cli::Start& start) { return vantelorix::run_app(start); },
      },
      vantelorix::cli::parse(args));
}
