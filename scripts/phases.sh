# Sourced by the build and test scripts: runs named phases side by side, each
# as soon as the phases it needs have ended well.
#   phase NAME "NEEDS..." COMMAND [ARGS...]   registers a phase
#   run_phases                                runs them; fails when any failed
# Each phase runs in a process group of its own, its output into a log of its
# own ($phase_logs/NAME.log), printed whole when it ends, so parallel phases
# never mix their lines. A phase whose needs failed is not started, and says
# so. When the script is stopped, every phase's group is stopped with it.
# Optional: phase_logs (default build/phase-logs under the caller's root),
# phase_quiet NAME... (phases whose log is shown only when they fail).

phase_names=()
declare -A phase_needs=() phase_commands=() phase_state=() phase_pids=() phase_started=()
declare -A phase_quiet_set=() phase_took=()

phase() {
    local name=$1 needs=$2
    shift 2
    phase_names+=("$name")
    phase_needs[$name]=$needs
    phase_commands[$name]=$(printf '%q ' "$@")
    phase_state[$name]=waiting
}

phase_quiet() {
    local name
    for name in "$@"; do phase_quiet_set[$name]=1; done
}

# Stops every running phase's process group (its children included).
stop_phases() {
    local name pid
    for name in "${!phase_pids[@]}"; do
        pid=${phase_pids[$name]}
        kill -TERM -- "-$pid" 2>/dev/null || true
    done
    for name in "${!phase_pids[@]}"; do
        wait "${phase_pids[$name]}" 2>/dev/null || true
    done
    phase_pids=()
}

# ready: every need ended well; blocked: one failed or was not run.
phase_readiness() {
    local need
    for need in ${phase_needs[$1]}; do
        [ -n "${phase_state[$need]:-}" ] || { echo "$1 needs an unknown phase $need" >&2; echo blocked; return; }
        case ${phase_state[$need]} in
            passed) ;;
            failed | not-run) echo blocked; return ;;
            *) echo waiting; return ;;
        esac
    done
    echo ready
}

start_phase() {
    local name=$1
    # setsid: a process group of its own, so that stopping it stops its children.
    setsid bash -c "set -o pipefail; ${phase_commands[$name]}" </dev/null >"$phase_logs/$name.log" 2>&1 &
    phase_pids[$name]=$!
    phase_started[$name]=$SECONDS
    phase_state[$name]=running
    echo "== $name: started"
}

finish_phase() {
    local name=$1 status=$2 took=$((SECONDS - ${phase_started[$1]}))
    # Whatever it left running would go on writing into build/.
    kill -TERM -- "-${phase_pids[$name]}" 2>/dev/null || true
    unset "phase_pids[$name]"
    phase_took[$name]="from ${phase_started[$name]} s to $SECONDS s (${took} s)"
    if [ "$status" -eq 0 ]; then
        phase_state[$name]=passed
        if [ -n "${phase_quiet_set[$name]:-}" ]; then
            echo "== $name: passed (${took} s; log in $phase_logs/$name.log)"
            return
        fi
        echo "== $name: passed (${took} s), its log:"
        sed 's/^/   /' "$phase_logs/$name.log"
        echo "== $name: end of log"
    else
        phase_state[$name]=failed
        echo "== $name: FAILED (exit $status after ${took} s), its log:"
        sed 's/^/   /' "$phase_logs/$name.log"
        echo "== $name: FAILED (log above, also in $phase_logs/$name.log)"
    fi
}

run_phases() {
    phase_logs=${phase_logs:-$root/build/phase-logs}
    mkdir -p "$phase_logs"
    SECONDS=0
    trap 'stop_phases' EXIT
    trap 'stop_phases; exit 130' INT TERM
    local name pid status progress=1 finished
    while :; do
        while [ $progress -eq 1 ]; do
            progress=0
            for name in "${phase_names[@]}"; do
                [ "${phase_state[$name]}" = waiting ] || continue
                case $(phase_readiness "$name") in
                    ready) start_phase "$name"; progress=1 ;;
                    blocked) phase_state[$name]=not-run; progress=1
                             echo "== $name: not run, as a phase it needs failed (${phase_needs[$name]})" ;;
                esac
            done
        done
        [ ${#phase_pids[@]} -gt 0 ] || break
        # Whichever phase ends first; its status, by its pid.
        wait -n -p finished "${phase_pids[@]}" && status=0 || status=$?
        for name in "${!phase_pids[@]}"; do
            [ "${phase_pids[$name]}" = "$finished" ] && finish_phase "$name" "$status"
        done
        progress=1
    done
    trap - EXIT INT TERM
    local failed=()
    echo "== phases, in seconds from the start:"
    for name in "${phase_names[@]}"; do
        printf '   %-16s %-8s %s\n' "$name" "${phase_state[$name]}" "${phase_took[$name]:-}"
        [ "${phase_state[$name]}" = passed ] || failed+=("$name")
    done
    if [ ${#failed[@]} -gt 0 ]; then
        echo "Failed or not run: ${failed[*]} (logs in $phase_logs)" >&2
        return 1
    fi
}
