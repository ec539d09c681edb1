/*
 * Writes the plan's geometry as one compact JSON object: the picture's size, where the error sign
 * lies among the sprites, and a list each for modules and objects. WebPlanJson() has RecordsJson()
 * walk each table, and RecordJson() joins a record with the sprite places that belong to it. The
 * version is passed through unchanged.
 */
#include "web/WebPlanJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "core/Cp1251.h"

namespace kvortel {
namespace {

// The name is turned from Windows-1251 into UTF-8 first, because QString::fromStdString() reads
// its input as UTF-8.
template <typename Record>
QJsonObject RecordJson(std::size_t position, const Record& record, const RecordSprites& pieces) {
  return {
      {"pos", static_cast<int>(position)},
      {"code", record.Code},
      {"name", QString::fromStdString(Cp1251ToUtf8(record.Name))},
      {"x", record.X},
      {"y", record.Y},
      {"icon", QJsonObject{{"sx", pieces.icon.sx}, {"sy", pieces.icon.sy}}},
      {"caption", QJsonObject{{"sx", pieces.caption.sx},
                              {"sy", pieces.caption.sy},
                              {"w", pieces.caption.w},
                              {"h", pieces.caption.h}}},
  };
}

template <typename Table>
QJsonArray RecordsJson(const Table& table, std::size_t count,
                       const std::vector<RecordSprites>& pieces) {
  QJsonArray records;
  // Tables count from 1 and pieces from 0, so record 1 goes with pieces[0]. With 12 records but 9
  // pieces the list stops at 9: a record without pieces is left out.
  for (std::size_t i = 1; i <= std::min(count, pieces.size()); ++i) {
    records.append(RecordJson(i, table[i], pieces[i - 1]));
  }
  return records;
}

}  // namespace

QByteArray WebPlanJson(int version, QSize planSize, const Plan& plan,
                       const WebPlanSprites& sprites) {
  const SpriteRect& sign = sprites.ErrorSign();
  const QJsonObject json{
      {"version", version},
      {"width", planSize.width()},
      {"height", planSize.height()},
      {"errorSign", QJsonObject{{"sx", sign.sx},
                                {"sy", sign.sy},
                                {"w", sign.w},
                                {"h", sign.h},
                                {"dx", -WebPlanSprites::kSignHalf},
                                {"dy", -WebPlanSprites::kSignHalf}}},
      {"modules", RecordsJson(plan.Modules, plan.ModuleCount, sprites.Modules())},
      {"objects", RecordsJson(plan.Objects, plan.ObjectCount, sprites.Objects())},
  };
  return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

}  // namespace kvortel
