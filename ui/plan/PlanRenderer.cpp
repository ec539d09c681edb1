/*
 * Paints the plan in layers, so the order of calls decides what covers what. RedrawPlan first
 * reloads the picture, which wipes everything drawn earlier, then adds the links if the option is
 * on, the modules and last the objects. Each record is built from an icon, a frame and a caption,
 * all sent to the shared surface, whose pen colour must be set before a frame or line.
 */
#include "ui/plan/PlanRenderer.h"

#include "core/Error.h"
#include "core/InstallationPath.h"
#include "core/RecordTag.h"

namespace kvortel {

void PlanRenderer::RedrawPlan() {
  // Opened before the picture is loaded, so that picture and icons share one pass; those of
  // DrawModules and DrawObjects nest inside it and serve when these are called alone.
  const BitmapCache::Pass pass(surface_.Bitmaps());
  LoadPlanImage();
  if (options_.communication) DrawLinks();
  DrawModules();
  DrawObjects();
}

// The picture's name is a data file's name: CP1251 from a Windows Ini.ini, UTF-8 on disk.
void PlanRenderer::LoadPlanImage() {
  surface_.LoadPicture(ResolveDataFileName(options_.file_BMP));
}

void PlanRenderer::DrawLinks() {
  // Records are numbered from 1, so the count itself is the last valid index.
  for (std::size_t i = 1; i <= plan_.ObjectCount; ++i) {
    const TObject_& object = plan_.Objects[i];
    // An object without a module (0, as added on the plan) or with a position past the table's
    // end has no link.
    if (object.Module == 0 || object.Module > plan_.ModuleCount) continue;
    const TModule& module = plan_.Modules[object.Module];
    surface_.SetPenColor(clOlive);
    surface_.MoveTo(object.X, object.Y);
    surface_.LineTo(module.X, module.Y);
  }
}

void PlanRenderer::DrawModules() {
  const BitmapCache::Pass pass(surface_.Bitmaps());
  for (std::size_t i = 1; i <= plan_.ModuleCount; ++i) {
    const TModule& module = plan_.Modules[i];
    DrawRecordIcon(module);
    DrawRecordFrame(module, clBlue);
    DrawRecordCaption(module);
  }
}

void PlanRenderer::DrawObjects() {
  const BitmapCache::Pass pass(surface_.Bitmaps());
  for (std::size_t i = 1; i <= plan_.ObjectCount; ++i) {
    const TObject_& object = plan_.Objects[i];
    DrawRecordIcon(object);
    DrawRecordFrame(object, clRed);
    DrawRecordCaption(object);
  }
}

// Half-size 21 puts the square just outside the icon: at X = 100 the icon fills columns 80 to 119
// and the frame takes 79 and 120. An object's second square takes 78 and 121.
void PlanRenderer::DrawRecordFrame(const TModule& module, TColor colour) {
  surface_.SetPenColor(colour);
  DrawFrame(module.X, module.Y, 21);
}

void PlanRenderer::DrawRecordFrame(const TObject_& object, TColor colour) {
  surface_.SetPenColor(colour);
  DrawFrame(object.X, object.Y, 21);
  DrawFrame(object.X, object.Y, 22);
}

void PlanRenderer::DrawRecordCaption(const TModule& module) {
  surface_.SetPenColor(clBlack);
  DrawCaption(module.X - 8, module.Y - 6, RecordTag('M', module.Code));
}

void PlanRenderer::DrawRecordCaption(const TObject_& object) {
  surface_.SetPenColor(clBlack);
  DrawCaption(object.X - 8, object.Y - 6, RecordTag('O', object.Code));
}

// Tries the remembered path first and resolves the name again only if drawing from it raises an
// Error. A failure on the second attempt goes to the caller.
void PlanRenderer::DrawIcon(std::string_view fileName, int x, int y) {
  auto known = iconPaths_.find(fileName);
  if (known != iconPaths_.end()) {
    try {
      surface_.DrawBitmapScaled(known->second, x - 20, y - 20, x + 20, y + 20);
      return;
    } catch (const Error&) {
      iconPaths_.erase(known);  // moved, renamed or broken: look for it again
    }
  }
  const std::string path = ResolveInstallationPath(fileName);
  surface_.DrawBitmapScaled(path, x - 20, y - 20, x + 20, y + 20);
  // Reached only after a successful draw, so a path that failed is not remembered. The stale entry
  // had to be erased above, as emplace does not overwrite.
  iconPaths_.emplace(fileName, path);
}

// Each side leaves its end pixel to the next side, which starts there; the last one ends on the
// corner the first has painted, so the outline closes.
void PlanRenderer::DrawFrame(int x, int y, int s) {
  surface_.MoveTo(x - s, y - s);
  surface_.LineTo(x + s - 1, y - s);
  surface_.LineTo(x + s - 1, y + s - 1);
  surface_.LineTo(x - s, y + s - 1);
  surface_.LineTo(x - s, y - s);
}

std::string PlanRenderer::IconFile(const TModule& module) {
  return module.Icon.empty() ? "Object\\chip.bmp" : "Object\\" + module.Icon;
}

std::string PlanRenderer::IconFile(const TObject_& object) {
  return object.Icon.empty() ? "Object\\question.bmp" : "Object\\" + object.Icon;
}

}  // namespace kvortel
