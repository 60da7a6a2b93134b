// The settings pages' content, as the pages use it. Also an entry of its own,
// "/assets/settings.js", sharing the page's module instances: tests show each
// component on its own and drive the window's own reset flag through it.
export { default as SettingsApplication } from './SettingsApplication.vue';
export { default as SettingsDataReset } from './SettingsDataReset.vue';
export { default as SettingsFaq } from './SettingsFaq.vue';
export { default as SettingsProvider } from './SettingsProvider.vue';
export { default as SettingsVisualizerPermission } from './SettingsVisualizerPermission.vue';
export { openAudioCaptureSettings } from '../../services/audioCaptureSettings';
export { factoryReset, isResetting } from '../../services/factoryReset';
