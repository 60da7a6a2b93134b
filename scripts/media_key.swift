// Posts one media key to an application, briefly brought to the front.
import Cocoa

let key: Int32 = __KEY_CODE__
let bundleId = "__BUNDLE_ID__"

guard let target = NSWorkspace.shared.runningApplications.first(where: { $0.bundleIdentifier == bundleId })
else { exit(0) }
let previous = NSWorkspace.shared.frontmostApplication

target.activate(options: [])
Thread.sleep(forTimeInterval: 0.05)

func post(flags: UInt, state: Int32) {
  let event = NSEvent.otherEvent(
    with: .systemDefined,
    location: .zero,
    modifierFlags: NSEvent.ModifierFlags(rawValue: flags),
    timestamp: 0,
    windowNumber: 0,
    context: nil,
    subtype: 8,
    data1: Int((key << 16) | (state << 8)),
    data2: -1)
  event?.cgEvent?.post(tap: .cghidEventTap)
}
post(flags: 0xa00, state: 0xa)
post(flags: 0xb00, state: 0xb)

Thread.sleep(forTimeInterval: 0.05)
previous?.activate(options: [])
