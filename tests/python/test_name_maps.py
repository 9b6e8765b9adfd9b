import pytest

import _quarn

TABLES = {
    "team_names": {1: "Spectator", 2: "Hidden King", 3: "Archmother"},
    "game_mode_names": {1: "6v6", 4: "street_brawl"},
    "lifestate_names": {0: "alive", 1: "dying", 2: "dead", 3: "respawnable", 4: "respawning"},
    "patron_phase_names": {0: "normal", 1: "final", 2: "transforming"},
    "hitgroup_names": {
        -1: "invalid",
        0: "generic",
        1: "head",
        2: "chest",
        3: "stomach",
        4: "left_arm",
        5: "right_arm",
        6: "left_leg",
        7: "right_leg",
        8: "neck",
        9: "unused",
        10: "gear",
        11: "special",
        12: "t2_boss_front_left_leg_weakpoint",
        13: "t2_boss_front_right_leg_weakpoint",
        14: "t2_boss_rear_left_leg_weakpoint",
        15: "t2_boss_rear_right_leg_weakpoint",
        16: "t2_boss_head_weakpoint",
        17: "t2_boss_back_weakpoint",
        18: "drone_boss_drone_weakpoint",
        19: "head_no_resist",
    },
}


@pytest.mark.parametrize("name", sorted(TABLES))
def test_name_map_contents(name):
    result = getattr(_quarn, name)()
    assert type(result) is dict
    assert result == TABLES[name]
    assert all(type(k) is int and type(v) is str for k, v in result.items())


@pytest.mark.parametrize("name", sorted(TABLES))
def test_each_call_returns_a_fresh_dict(name):
    function = getattr(_quarn, name)
    first = function()
    first.clear()
    first[99] = "changed"
    second = function()
    assert second is not first
    assert second == TABLES[name]


def test_docstrings_carry_text_signatures():
    assert _quarn.hitgroup_names.__doc__.startswith("Return a mapping of hit group ID to hit group name.")
    assert "(``12``\u2013``18``)" in _quarn.hitgroup_names.__doc__
    assert _quarn.team_names.__doc__ == (
        "Return a mapping of team number to team name.\n\nReturns:\n"
        "    A dict mapping team numbers (int) to team names (str)."
    )
