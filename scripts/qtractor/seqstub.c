/* A stand-in for the ALSA sequencer, preloaded into Qtractor on a machine without
   /dev/snd/seq: a sequencer that opens, has no other clients and never delivers an event.
   Info and event structs stay alsa-lib's own (their accessors are not replaced).
   Built at run time by scripts/qtractor-check.sh. */
#include <errno.h>
#include <stddef.h>

/* Declared but never defined, so only pointers to it exist; the name is alsa-lib's handle type, so
   these definitions match its functions' signatures. */
typedef struct snd_seq snd_seq_t;
/* Its address is the one handle every open hands out; no function here reads or writes through a
   handle, so all handles behave alike. */
static int stand_in;

/* Succeeds whatever name, stream and mode are asked for. */
int snd_seq_open(snd_seq_t **s, const char *n, int st, int m) { (void)n; (void)st; (void)m; *s = (snd_seq_t *)&stand_in; return 0; }
int snd_seq_close(snd_seq_t *s) { (void)s; return 0; }
/* A fixed client id, the same for every handle. */
int snd_seq_client_id(snd_seq_t *s) { (void)s; return 128; }
int snd_seq_set_client_name(snd_seq_t *s, const char *n) { (void)s; (void)n; return 0; }
/* Every queue allocated gets number 0, so two allocations share it. */
int snd_seq_alloc_queue(snd_seq_t *s) { (void)s; return 0; }
int snd_seq_free_queue(snd_seq_t *s, int q) { (void)s; (void)q; return 0; }
/* Creating a port likewise always yields port 0. */
int snd_seq_create_simple_port(snd_seq_t *s, const char *n, unsigned c, unsigned t) { (void)s; (void)n; (void)c; (void)t; return 0; }
int snd_seq_delete_simple_port(snd_seq_t *s, int p) { (void)s; (void)p; return 0; }
int snd_seq_get_port_info(snd_seq_t *s, int p, void *i) { (void)s; (void)p; (void)i; return 0; }
int snd_seq_set_port_info(snd_seq_t *s, int p, void *i) { (void)s; (void)p; (void)i; return 0; }
/* Lookups by number fail with -ENOENT and leave the info struct as the caller filled it, so every
   other client and port appears absent. */
int snd_seq_get_any_client_info(snd_seq_t *s, int c, void *i) { (void)s; (void)c; (void)i; return -ENOENT; }
int snd_seq_get_any_port_info(snd_seq_t *s, int c, int p, void *i) { (void)s; (void)c; (void)p; (void)i; return -ENOENT; }
/* Enumeration ends at once: a caller walking clients, ports or subscribers finds none. */
int snd_seq_query_next_client(snd_seq_t *s, void *i) { (void)s; (void)i; return -ENOENT; }
int snd_seq_query_next_port(snd_seq_t *s, void *i) { (void)s; (void)i; return -ENOENT; }
int snd_seq_query_port_subscribers(snd_seq_t *s, void *i) { (void)s; (void)i; return -ENOENT; }
int snd_seq_subscribe_port(snd_seq_t *s, void *i) { (void)s; (void)i; return 0; }
int snd_seq_unsubscribe_port(snd_seq_t *s, void *i) { (void)s; (void)i; return 0; }
int snd_seq_control_queue(snd_seq_t *s, int q, int t, int v, void *e) { (void)s; (void)q; (void)t; (void)v; (void)e; return 0; }
/* Status and tempo queries report success without writing the struct, so the caller reads back
   whatever it held before. */
int snd_seq_get_queue_status(snd_seq_t *s, int q, void *st) { (void)s; (void)q; (void)st; return 0; }
int snd_seq_get_queue_tempo(snd_seq_t *s, int q, void *t) { (void)s; (void)q; (void)t; return 0; }
int snd_seq_set_queue_tempo(snd_seq_t *s, int q, void *t) { (void)s; (void)q; (void)t; return 0; }
int snd_seq_set_queue_timer(snd_seq_t *s, int q, void *t) { (void)s; (void)q; (void)t; return 0; }
int snd_seq_drain_output(snd_seq_t *s) { (void)s; return 0; }
int snd_seq_drop_input(snd_seq_t *s) { (void)s; return 0; }
int snd_seq_drop_output(snd_seq_t *s) { (void)s; return 0; }
int snd_seq_remove_events(snd_seq_t *s, void *r) { (void)s; (void)r; return 0; }
/* Outgoing events are accepted and discarded. */
int snd_seq_event_output(snd_seq_t *s, void *e) { (void)s; (void)e; return 0; }
int snd_seq_event_output_direct(snd_seq_t *s, void *e) { (void)s; (void)e; return 0; }
/* Clears the event pointer and reports -EAGAIN, no event available, on every call. */
int snd_seq_event_input(snd_seq_t *s, void **e) { (void)s; *e = NULL; return -EAGAIN; }
int snd_seq_event_input_pending(snd_seq_t *s, int f) { (void)s; (void)f; return 0; }
int snd_seq_free_event(void *e) { (void)e; return 0; }
/* Reports no descriptors, so a caller polling the sequencer waits on nothing from it. */
int snd_seq_poll_descriptors_count(snd_seq_t *s, short e) { (void)s; (void)e; return 0; }
int snd_seq_poll_descriptors(snd_seq_t *s, void *p, unsigned n, short e) { (void)s; (void)p; (void)n; (void)e; return 0; }
