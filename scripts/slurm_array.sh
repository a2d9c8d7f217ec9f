#!/usr/bin/env bash
# A Slurm job array that models one input in slices: task K of an array of N runs
# `virex --slice K/N` in the directory the job was submitted from, into slice-K-of-N/.
# Once every task has ended, `virex --merge slice-*-of-N` writes the output tree of the serial
# run there (and refuses, writing nothing, when a slice is missing or failed).
#   sbatch --array=1-8 --wait scripts/slurm_array.sh serie duvak.itr
#   virex --merge slice-{1..8}-of-8
# Arguments: the input file (default serie) and the DUVAK file name (default duvak.itr), as -i
# and -k give them. VIREX names the program (default: virex on the PATH).
#SBATCH --job-name=virex-slices
#SBATCH --output=virex-slice-%a.log
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail
input="${1:-serie}"
duvak="${2:-duvak.itr}"
k="${SLURM_ARRAY_TASK_ID:?submit this script as a job array: sbatch --array=1-N}"
n="${SLURM_ARRAY_TASK_COUNT:?submit this script as a job array: sbatch --array=1-N}"
exec "${VIREX:-virex}" --slice "$k/$n" -i "$input" -k "$duvak"
