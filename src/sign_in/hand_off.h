#pragma once

// Delivers an accepted sign-in to the web app in the window "main", in its URL fragment.

#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "sign_in/callback.h"

namespace tovra::sign_in {

// Every byte other than A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%" and two upper-case hex
// digits, so a value can neither end its fragment key nor start another.
std::string percent_encode_value(std::string_view value);

// web_app_base + "#auth_token=" + token + "&auth_email=" + email + "&auth_name=" + name,
// each value encoded.
std::string hand_off_url(std::string_view web_app_base, const CallbackParams& params);

// Navigates "main" to the hand-off address. No window "main", or a refused navigation,
// is dropped silently: there is nobody to tell.
void hand_off_sign_in(shell::AppHandle& app, std::string_view web_app_base,
                      const CallbackParams& params);

}  // namespace tovra::sign_in
