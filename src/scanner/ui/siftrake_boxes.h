#pragma once
#include <functional>
#include <string>

#include <QString>

#include "foundation/options.h"

class QCheckBox;

namespace cvc::scanner {

// The scanner window's tick boxes keep the stored 0, 1 or 2 (grey, which
// counts as ticked).
int BoxValue(const QCheckBox* box);
void SetBoxValue(QCheckBox* box, int value);
// The box stores its value at every change, then hands it to `then`; a
// user's click on a grey box leaves the grey state behind.
void StoreBox(QCheckBox* box, const foundation::Setting& setting, std::function<void(int)> then = {});

std::string TrimmedBlanks(const QString& text);

}  // namespace cvc::scanner
