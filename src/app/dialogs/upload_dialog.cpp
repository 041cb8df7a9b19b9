#include "app/dialogs/upload_dialog.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/actions/action.hpp"
#include "app/actions/upload.hpp"
#include "app/dialogs/modal.hpp"
#include "settings/settings.hpp"

namespace vantelorix::dialogs {
namespace {

constexpr float kFieldWidth = 300.0f;

std::string trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") - begin + 1);
}

void field(const char* label, const char* id, std::string& value, const char* hint = "",
           ImGuiInputTextFlags flags = 0) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::TableNextColumn();
  ImGui::SetNextItemWidth(kFieldWidth);
  ImGui::InputTextWithHint(id, hint, &value, flags);
}

// A line in the error colour, wrapped at `width` so that a long message keeps the dialog narrow.
void warning_line(const std::string& text, float width) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.3f, 0.3f, 1.0f));
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

// What Upload does: the URL and the user name are saved and the share is queued; an address
// or credentials that the upload would refuse are refused here, before they reach the settings.
void upload(settings::Settings& settings, modal::FtpUpload& dialog,
            std::vector<Action>& frame_actions, bool& open) {
  const std::string url = upload::folder_url(dialog.url);
  if (url.empty()) return;
  const std::string user = trimmed(dialog.user);
  const std::string credentials = dialog.password.empty() ? user : user + ":" + dialog.password;
  vx::Status usable = upload::check_url(url);
  if (usable) {
    if (vx::Result<std::string> config = upload::curl_config(credentials); !config)
      usable = vx::fail(std::move(config.error()));
  }
  if (!usable) {
    dialog.problem = usable.error().display();
    return;
  }
  settings.ftp_url = url;
  settings.ftp_user = user;
  settings::save(settings);
  frame_actions.emplace_back(std::in_place_type<action::Share>,
                             settings::share_destination::Ftp{url, credentials});
  open = false;
}

}  // namespace

modal::FtpUpload ftp_upload(const settings::Settings& settings) {
  return {settings.ftp_url, settings.ftp_user, {}, {}};
}

void body(settings::Settings& settings, modal::FtpUpload& dialog,
          std::vector<Action>& frame_actions, bool& open) {
  heading("Upload via FTP / SFTP");
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 6.0f));
  float width = kFieldWidth;
  if (ImGui::BeginTable("ftp", 2)) {
    field("Folder URL", "##url", dialog.url, "sftp://example.com/uploads/");
    field("User", "##user", dialog.user);
    field("Password", "##password", dialog.password, "", ImGuiInputTextFlags_Password);
    ImGui::EndTable();
    width = std::max(width, ImGui::GetItemRectSize().x);
  }
  ImGui::PopStyleVar();
  ImGui::TextDisabled("Uploads with the system curl. The password is not stored.");
  // Said while the address is typed, not only after Upload is refused: the fix is outside
  // this program.
  if (const std::string warning = upload::sftp_key_warning(dialog.url); !warning.empty())
    warning_line(warning, width);
  if (!dialog.problem.empty()) warning_line(dialog.problem, width);
  const ButtonRow row = button_row("Upload");
  if (row.confirm) upload(settings, dialog, frame_actions, open);
  if (row.cancel) open = false;
}

}  // namespace vantelorix::dialogs
