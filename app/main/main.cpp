// DISCOTEL: a catalogue of a personal audio-CD collection.
int main() { return 0; }
