#pragma once

#include <QString>

// Why a value fails, as the window may show it: for a secret (isSecret), every character the
// reason names, and a value it quotes, give way to words that tell neither the characters nor
// their number; any other reason as it is.
QString shownReason(const QString& key, const QString& why);
