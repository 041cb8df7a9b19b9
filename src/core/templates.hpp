#pragma once
// Ready-made annotated layouts of several images, and the documents of a step capture.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.hpp"

namespace vx_core::templates {

struct Template {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::uint32_t min_images;
  std::uint32_t max_images;
};

// The six templates in display order.
std::span<const Template> all();
// Exact, case-sensitive lookup by id.
std::optional<Template> find(std::string_view id);
// The document of a template; none for an unknown id or no images. Extra images are ignored.
std::optional<Document> build(std::string_view id, std::vector<RgbaImage> images,
                              std::string_view title);
// A text object in the templates' text style.
Object text_object(Rect rect, std::string text, float size, bool bold, Color color,
                   TextAlign align);

// One step of a step capture: its image, where the user clicked, and an optional title.
struct StepInput {
  RgbaImage image;
  Point click;
  std::string title;
};
// Appends one annotated document per step to `out`, numbered from first_number + 1.
void step_documents(std::vector<StepInput> steps, std::uint32_t first_number,
                    std::string_view prefix, std::vector<Document>& out);

// One shot of a step capture once loaded: its image, the click point when it is known, and a
// caption that may be empty.
struct StepShot {
  RgbaImage image;
  std::optional<Point> click;
  std::string caption;
};
// One document per shot, in order, the n-th (from 0) numbered first_number + n + 1 and titled
// "{base_name} — Step {number}"; a shot with a click point gets the step decorations of
// `step_documents`, one without keeps its plain image.
std::vector<Document> steps_document(std::vector<StepShot> shots, std::string_view base_name,
                                     std::uint32_t first_number);

}  // namespace vx_core::templates
