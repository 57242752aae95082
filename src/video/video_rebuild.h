#pragma once
// After a video fragment scan: its hits turned into files. The MOV/MP4 step
// matches every parsed movie header with the sample positions found on the
// device and adds the photos found by the same scan; the MTS step chains the
// packet runs. Each fills one volume of found files.

#include <cstdint>
#include <string>

#include "scan/hit_store.h"
#include "store/volume_record.h"
#include "video/movie_cuts.h"
#include "video/movie_match.h"
#include "video/video_hits.h"

namespace trovium {

inline constexpr char kVideoVolumeLabel[] = "视频文件";
inline constexpr char kMtsVolumeLabel[] = "MTS视频";
inline constexpr char kVideoRebuildTitle[] = "重组视频";
inline constexpr char kVideoRebuildText[] = "处理搜索到的信息";

// The device the scan read, for the volume's record.
struct VideoVolumePlace {
  std::string device_path;
  uint64_t view_start = 0;
  uint64_t device_sectors = 0;
  std::string local_name;  // the "LocalName" value: chooses mp4 or mov
  DeviceByteReader read;   // the device, to place the cuts between pieces; unset: not placed
};

// The evidence of the MOV/MP4 scan in hit order, with the movie headers that
// were parsed and the photo hits that were sized.
struct MovieScanFindings {
  VideoEvidence evidence;
  std::vector<const MoovRecord*> headers;
  std::vector<ScanHit> photos;
  bool any_samples = false;  // some sample list holds positions
};
MovieScanFindings CollectMovieFindings(const HitStore& hits, const VideoHitTables& tables, uint64_t device_sectors);

// Fills `volume` ("视频文件") with the rebuilt movies and the photos; the
// number of files in it (the caller adds the volume only when it is not 0).
uint32_t rebuild_videos(VolumeRecord& volume, const HitStore& hits, const VideoHitTables& tables,
                        const VideoVolumePlace& place);

// Fills `volume` ("MTS视频") with the chained transport-stream runs; the number of files.
uint32_t rebuild_mts_videos(VolumeRecord& volume, const HitStore& hits, const VideoHitTables& tables,
                            const VideoVolumePlace& place);

}  // namespace trovium
