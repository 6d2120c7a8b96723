#pragma once
// Every web address the application opens, in one place, all over https.
namespace web {

constexpr const char* kSite = "https://www.velmorlabs.com";
constexpr const char* kDownloads = "https://download.velmorlabs.com";
constexpr const char* kGallery = "https://gallery.velmorlabs.com";
constexpr const char* kForum = "https://community.velmorlabs.com";

// Pages, each an address above followed by its path.
constexpr const char* kUserGuidePath = "/docs/orvella/usersguide.pdf";   // on kDownloads
constexpr const char* kSupportPath = "/support";                         // on kSite
constexpr const char* kProductPath = "/orvella";                         // on kSite
constexpr const char* kGalleryPath = "/keyword/orvella";                 // on kGallery
constexpr const char* kForumPath = "/forum/";                            // on kForum
constexpr const char* kTutorialPath = "/tutorials/orvella.html";         // on kSite

} // namespace web
