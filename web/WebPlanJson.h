#pragma once

#include <QByteArray>
#include <QSize>

#include "core/Plan.h"
#include "web/WebPlanSprites.h"

namespace kvortel {

// /plan.json of web/Protocol.md: the plan's size, and every record with its name (UTF-8), centre
// and its pieces in the sprites.
QByteArray WebPlanJson(int version, QSize planSize, const Plan& plan,
                       const WebPlanSprites& sprites);

}  // namespace kvortel
