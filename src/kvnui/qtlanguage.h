#pragma once

#include <string>

namespace kvn {

// Puts Qt's own windows and texts (file dialogs with their overwrite question, the calendar's
// month and day names) into the client's language ("de" or "en"): Qt's translation where the
// system has it installed, and the matching locale. Called again, it replaces the earlier choice.
void UseQtLanguage(const std::string& language);

}  // namespace kvn
