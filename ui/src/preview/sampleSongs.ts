import cover1 from '../assets/pictures/sample-cover-1.webp';
import cover2 from '../assets/pictures/sample-cover-2.webp';
import cover3 from '../assets/pictures/sample-cover-3.webp';
import cover4 from '../assets/pictures/sample-cover-4.webp';
import cover5 from '../assets/pictures/sample-cover-5.webp';

export interface SampleSong {
  title: string;
  artist: string;
  /** Address of a built-in square picture. */
  cover: string;
}

/** What the store's previews play. */
export const sampleSongs: readonly SampleSong[] = [
  { title: 'Glass Harbour', artist: 'Nilo Verano & Kestrel Ames', cover: cover1 },
  { title: 'Slow Orbit', artist: 'Odile Marsh, Tavi Crane', cover: cover2 },
  { title: 'Paper Comet', artist: 'Sela Brightwater, Juno Ferrault', cover: cover3 },
  { title: 'Borrowed Summer', artist: 'The Lindqvist Parade', cover: cover4 },
  { title: 'Velvet Static', artist: 'Marlo Quince', cover: cover5 },
];

/** The song of the `index`-th preview of a list (0-based): the five in turn. */
export function sampleSongAt(index: number): SampleSong {
  return sampleSongs[index % sampleSongs.length];
}
