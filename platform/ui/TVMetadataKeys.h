// plat::ui::TVMetadataKeys: the property keys a TV media item answers
// metadata for, its traits, and the content rating domains.
#pragma once

namespace plat::ui::TVMetadataKeys {

inline constexpr const char* kAlbum = "album";
inline constexpr const char* kArtworkImageProxy = "artworkImageProxy";
inline constexpr const char* kTitle = "title";
inline constexpr const char* kSubtitle = "subtitle";
inline constexpr const char* kContentRatingDomain = "contentRatingDomain";
inline constexpr const char* kContentRatingIsExplicitMusic = "contentRatingIsExplicitMusic";
inline constexpr const char* kContentRating = "contentRating";
inline constexpr const char* kDateReleased = "dateReleased";
inline constexpr const char* kLongDescription = "longDescription";
inline constexpr const char* kContainsClosedCaptions = "containsClosedCaptions";

// The music rating domain (the answer under kContentRatingDomain).
inline constexpr const char* kRatingDomainMusic = "music";

}  // namespace plat::ui::TVMetadataKeys
