# Sourced by the scripts that run the project's programs (tests, training
# runs, fuzzing). use_scratch_tmpdir PREFIX points TMPDIR at a folder of the
# run's own and removes it when the script exits, so what a crashed, killed
# or death-test process could not remove goes with the run.
use_scratch_tmpdir() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  chmod 1777 "$scratch"  # like /tmp, for tests that run a step as another user
  trap 'rm -rf "$scratch"' EXIT
  export TMPDIR=$scratch
}
