#pragma once

// Where the program's own pages and addresses are; the one place to change them.
namespace muralo::links {
inline constexpr const char* kWebSite = "https://muralo.org/";
inline constexpr const char* kSourceCode = "https://github.com/muralo/muralo";
inline constexpr const char* kSupportMail = "support@muralo.org";
inline constexpr const char* kFeedbackMail = "feedback@muralo.org";
} // namespace muralo::links
