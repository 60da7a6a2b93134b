// Lists the running media applications as a JSON array of {"id", "name"}.
import AppKit
import Foundation

let nativeProviders: Set<String> = ["com.spotify.client", "com.apple.Music"]
let knownMediaBundleIDs: Set<String> = [
  "com.tidal.desktop", "com.amazon.music", "tv.plex.plexamp", "org.videolan.vlc",
  "com.colliderli.iina", "io.mpv.MPV", "com.google.Chrome", "com.brave.Browser",
  "com.microsoft.edgemac", "org.mozilla.firefox", "com.apple.Safari", "com.operasoftware.Opera",
  "com.vivaldi.Vivaldi", "company.thebrowser.Browser", "com.deezer.deezer-desktop",
  "com.soundcloud.desktop",
]

typealias PIDFunction = @convention(c) (DispatchQueue, @escaping @convention(block) (Int32) -> Void) -> Void

let frameworkURL = NSURL(fileURLWithPath: "/System/Library/PrivateFrameworks/MediaRemote.framework")
let framework = CFBundleCreate(kCFAllocatorDefault, frameworkURL as CFURL)!
let pidPointer = CFBundleGetFunctionPointerForName(framework, "MRMediaRemoteGetNowPlayingApplicationPID" as CFString)!
let getPID = unsafeBitCast(pidPointer, to: PIDFunction.self)

var nowPlayingPID: Int32 = 0
let semaphore = DispatchSemaphore(value: 0)
getPID(DispatchQueue.global()) { pid in
  nowPlayingPID = pid
  semaphore.signal()
}
semaphore.wait()

var seenBundleIDs = Set<String>()
var sessions: [[String: String]] = []
for app in NSWorkspace.shared.runningApplications {
  guard let id = app.bundleIdentifier else { continue }
  if nativeProviders.contains(id) { continue }
  if seenBundleIDs.contains(id) { continue }
  // Any other application counts only while it is the one playing.
  if knownMediaBundleIDs.contains(id) || app.processIdentifier == nowPlayingPID {
    seenBundleIDs.insert(id)
    sessions.append(["id": id, "name": app.localizedName ?? id])
  }
}

if let data = try? JSONSerialization.data(withJSONObject: sessions),
   let text = String(data: data, encoding: .utf8) {
  print(text)
}
