// Prints the system's now-playing record as one line of JSON.
import AppKit
import Foundation

typealias PIDFunction = @convention(c) (DispatchQueue, @escaping @convention(block) (Int32) -> Void) -> Void
typealias IsPlayingFunction = @convention(c) (DispatchQueue, @escaping @convention(block) (Bool) -> Void) -> Void
typealias InfoFunction = @convention(c) (DispatchQueue, @escaping @convention(block) (NSDictionary?) -> Void) -> Void

let frameworkURL = NSURL(fileURLWithPath: "/System/Library/PrivateFrameworks/MediaRemote.framework")
guard let framework = CFBundleCreate(kCFAllocatorDefault, frameworkURL as CFURL),
      let pidPointer = CFBundleGetFunctionPointerForName(framework, "MRMediaRemoteGetNowPlayingApplicationPID" as CFString),
      let isPlayingPointer = CFBundleGetFunctionPointerForName(framework, "MRMediaRemoteGetNowPlayingApplicationIsPlaying" as CFString),
      let infoPointer = CFBundleGetFunctionPointerForName(framework, "MRMediaRemoteGetNowPlayingInfo" as CFString)
else { exit(0) }
let getPID = unsafeBitCast(pidPointer, to: PIDFunction.self)
let getIsPlaying = unsafeBitCast(isPlayingPointer, to: IsPlayingFunction.self)
let getInfo = unsafeBitCast(infoPointer, to: InfoFunction.self)

let queue = DispatchQueue.global()
let semaphore = DispatchSemaphore(value: 0)

var pid: Int32 = 0
getPID(queue) { value in
  pid = value
  semaphore.signal()
}
semaphore.wait()

var bundleId = ""
if pid > 0, let app = NSRunningApplication(processIdentifier: pid_t(pid)), let id = app.bundleIdentifier {
  bundleId = id
}

var isPlaying = false
getIsPlaying(queue) { value in
  isPlaying = value
  semaphore.signal()
}
semaphore.wait()

var info: [String: Any] = [:]
getInfo(queue) { value in
  if let dictionary = value as? [String: Any] { info = dictionary }
  semaphore.signal()
}
semaphore.wait()

func number(_ key: String) -> Double? {
  return (info[key] as? NSNumber)?.doubleValue
}

let duration = number("kMRMediaRemoteNowPlayingInfoDuration") ?? 0
// The elapsed time is a snapshot taken at the timestamp; while playing it has moved on since.
var position = number("kMRMediaRemoteNowPlayingInfoElapsedTime") ?? 0
if isPlaying, let timestamp = info["kMRMediaRemoteNowPlayingInfoTimestamp"] as? Date {
  let rate = number("kMRMediaRemoteNowPlayingInfoPlaybackRate") ?? 1.0
  position += Date().timeIntervalSince(timestamp) * rate
}
if duration > 0 {
  position = min(max(position, 0), duration)
}

var artwork = ""
if let data = info["kMRMediaRemoteNowPlayingInfoArtworkData"] as? Data {
  artwork = "data:image/jpg;base64," + data.base64EncodedString()
}

let record: [String: Any] = [
  "name": info["kMRMediaRemoteNowPlayingInfoTitle"] as? String ?? "",
  "artist": info["kMRMediaRemoteNowPlayingInfoArtist"] as? String ?? "",
  "isPlaying": isPlaying,
  "bundleId": bundleId,
  "duration": duration,
  "position": position,
  "artwork": artwork,
]
if let data = try? JSONSerialization.data(withJSONObject: record),
   let line = String(data: data, encoding: .utf8) {
  print(line)
}
