// Prints the cover of Music's current track as Base64, when Music is the now-playing application.
import AppKit
import Foundation

typealias PIDFunction = @convention(c) (DispatchQueue, @escaping @convention(block) (Int32) -> Void) -> Void
typealias InfoFunction = @convention(c) (DispatchQueue, @escaping @convention(block) (NSDictionary?) -> Void) -> Void

let frameworkURL = NSURL(fileURLWithPath: "/System/Library/PrivateFrameworks/MediaRemote.framework")
guard let framework = CFBundleCreate(kCFAllocatorDefault, frameworkURL as CFURL),
      let pidPointer = CFBundleGetFunctionPointerForName(framework, "MRMediaRemoteGetNowPlayingApplicationPID" as CFString),
      let infoPointer = CFBundleGetFunctionPointerForName(framework, "MRMediaRemoteGetNowPlayingInfo" as CFString)
else { exit(0) }
let getPID = unsafeBitCast(pidPointer, to: PIDFunction.self)
let getInfo = unsafeBitCast(infoPointer, to: InfoFunction.self)

let queue = DispatchQueue.global()
let semaphore = DispatchSemaphore(value: 0)

var pid: Int32 = 0
getPID(queue) { value in
  pid = value
  semaphore.signal()
}
semaphore.wait()

// Another application's cover would be the wrong one.
guard pid > 0,
      let app = NSRunningApplication(processIdentifier: pid_t(pid)),
      app.bundleIdentifier == "com.apple.Music"
else { exit(0) }

var artwork: Data? = nil
getInfo(queue) { value in
  artwork = (value as? [String: Any])?["kMRMediaRemoteNowPlayingInfoArtworkData"] as? Data
  semaphore.signal()
}
semaphore.wait()

if let artwork = artwork {
  print(artwork.base64EncodedString())
}
