/*
 * Collects the kills and damage datasets from HeroKilled and Damage user messages. on_message
 * stores each kill's raw entity indices in a KillRecord, and build_kills maps them to hero ids
 * only when the frame is built. on_damage instead appends one row per message straight into the
 * column builders, and reads hero ids from the pawns live at that tick. For each of the two
 * message kinds, the first decode failure is kept and makes that dataset's frame build return an
 * error; later failures are dropped.
 */
#include "core/datasets/kill_damage.h"

#include "core/players/player_lookups.h"

namespace quarn {

std::optional<std::string_view> melee_type_of(std::optional<int32_t> citadel_type,
                                              std::optional<uint64_t> flags) {
  // Any other citadel type gives null, and so does an absent type, which is read as 0.
  if (citadel_type.value_or(0) != MELEE_CITADEL_TYPE) return std::nullopt;
  // Absent flags read as 0, so both bits are clear and a melee hit is "other". Example: only bit
  // 34 set gives "light", only bit 33 gives "heavy", and both set give "other".
  const bool light = flags.value_or(0) & LIGHT_MELEE_FLAG;
  const bool heavy = flags.value_or(0) & HEAVY_MELEE_FLAG;
  if (light && !heavy) return "light";
  if (heavy && !light) return "heavy";
  return "other";
}

int64_t pawn_hero_id_at(std::optional<int32_t> index, const EntityTable& entities,
                        std::optional<FieldKey> pawn_hero_key) {
  // A missing or negative index gives 0, the same value as a slot that holds no pawn, so the
  // column never holds null.
  if (!index || *index < 0) return 0;
  const Entity* pawn = entity_of_class(entities, static_cast<uint64_t>(*index), kPlayerPawnClass);
  if (!pawn) return 0;
  return field_i64(pawn->fields, pawn_hero_key);
}

namespace {

// Gives text such as "Failed to decode HeroKilled event: " followed by the error's display text.
std::string decode_failure_text(const char* what, const ProtoDecodeError& error) {
  return std::string("Failed to decode ") + what + " event: " + error.display();
}

// The ids of a kill message; resolved into hero ids only when the frame is built.
struct KillRecord {
  int32_t tick;
  std::optional<int32_t> victim;
  std::optional<int32_t> attacker;
  std::vector<int32_t> assisters;
};

class KillDamageCollector final : public DatasetCollector {
 public:
  explicit KillDamageCollector(const WantedDatasets& wanted)
      : kills_wanted_(wanted.has(DatasetId::Kills)), damage_wanted_(wanted.has(DatasetId::Damage)) {}

  void on_message(const CollectedMessage& message, const TickView& view) override {
    // The pass sends Damage messages to on_damage and never here, so only HeroKilled matters in
    // this method.
    if (message.msg_type != k_EUserMsg_HeroKilled || !kills_wanted_) return;
    auto decoded = decode_hero_killed_msg(message.body);
    if (!decoded) {
      // Only the first failure is kept. The message adds no row, and the stored text later fails
      // the whole kills frame.
      if (!kill_failure_) kill_failure_ = decode_failure_text("HeroKilled", decoded.error());
      return;
    }
    // Raw indices are stored rather than hero ids, so they resolve against the pawn-to-hero map as
    // the pass leaves it, not as it stands at this tick. The assister list is moved out of the
    // decoded message.
    kills_.push_back({static_cast<int32_t>(message.tick), decoded->entindex_victim,
                      decoded->entindex_attacker, std::move(decoded->entindex_assisters)});
  }

  void on_damage(const ProtoResult<CCitadelUserMessageDamage>& decoded, int32_t tick,
                 const TickView& view) override {
    if (!damage_wanted_) return;
    // The pass decodes a Damage message once and hands the same result to every damage reader,
    // failures included.
    if (!decoded) {
      if (!damage_failure_) damage_failure_ = decode_failure_text("Damage", decoded.error());
      return;
    }
    const CCitadelUserMessageDamage& m = *decoded;
    const EntityTable& entities = view.state.entities;
    const std::optional<FieldKey> key = view.shared.pawn_hero_key;
    // Every column gets exactly one append per message, which keeps all the builders the same
    // length. A new column must be appended here and also finished in build_damage.
    damage_.tick.append(tick);
    // Absent proto fields become 0 or 0.0f, except victim_entity_id, which becomes -1.
    damage_.damage.append(m.damage.value_or(0));
    damage_.pre_damage.append(m.pre_damage.value_or(0.0f));
    // These hero ids come from the pawn at the index at this tick, not from the pass's map, so a
    // slot that no longer holds a pawn gives 0.
    damage_.victim_hero_id.append(pawn_hero_id_at(m.entindex_victim, entities, key));
    damage_.attacker_hero_id.append(pawn_hero_id_at(m.entindex_attacker, entities, key));
    damage_.victim_health_new.append(m.victim_health_new.value_or(0));
    damage_.hitgroup_id.append(m.hitgroup_id.value_or(0));
    damage_.crit_damage.append(m.crit_damage.value_or(0.0f));
    damage_.attacker_class.append(static_cast<uint32_t>(m.attacker_class.value_or(0)));
    damage_.victim_class.append(static_cast<uint32_t>(m.victim_class.value_or(0)));
    damage_.victim_entity_id.append(m.entindex_victim.value_or(-1));
    damage_.ability_id.append(static_cast<uint32_t>(m.ability_id.value_or(0)));
    damage_.damage_type.append(m.type.value_or(0));
    damage_.citadel_type.append(m.citadel_type.value_or(0));
    damage_.damage_flags.append(m.flags.value_or(0));
    // is_melee tests only the type, while melee_type also reads the flags. A melee hit with
    // neither flag bit set is true here and "other" below.
    damage_.is_melee.append(m.citadel_type.value_or(0) == MELEE_CITADEL_TYPE);
    if (auto melee = melee_type_of(m.citadel_type, m.flags))
      damage_.melee_type.append(*melee);
    else
      damage_.melee_type.append_null();
    // These four are handed to their builders as decoded, with no default put in for them.
    damage_.damage_absorbed.append(m.damage_absorbed);
    damage_.victim_shield_new.append(m.victim_shield_new);
    damage_.victim_shield_max.append(m.victim_shield_max);
    damage_.server_tick.append(m.server_tick);
  }

  Result<frame::Frame, LoadFailure> build_frame(DatasetId id, const PassShared& shared) override {
    // Any id other than Kills builds damage; the pass asks only for ids whose table row names this
    // collector's factory.
    if (id == DatasetId::Kills) return build_kills(shared.pawn_hero_ids);
    return build_damage();
  }

 private:
  Result<frame::Frame, LoadFailure> build_kills(const PawnHeroIds& heroes) {
    // One undecodable HeroKilled message anywhere in the pass fails the whole kills frame, not
    // just its own row.
    if (kill_failure_) return make_err(LoadFailure{LoadFailure::Kind::DemoMessage, *kill_failure_});
    frame::Int32Builder ticks;
    frame::Int64Builder victims, attackers;
    frame::ListBuilder<frame::Int64Builder> assisters;
    ticks.reserve(kills_.size());
    victims.reserve(kills_.size());
    attackers.reserve(kills_.size());
    // Victim and attacker become 0 when the index is absent or has no entry in the map.
    const auto hero_of = [&](std::optional<int32_t> index) {
      return index ? heroes.find(*index).value_or(0) : 0;
    };
    for (const KillRecord& kill : kills_) {
      ticks.append(kill.tick);
      victims.append(hero_of(kill.victim));
      attackers.append(hero_of(kill.attacker));
      // Assisters with no entry in the map are dropped, not written as 0, so a list can be shorter
      // than the message's list. close_row still ends the row when it is empty, which keeps
      // exactly one list per kill.
      for (int32_t index : kill.assisters)
        if (auto hero = heroes.find(index)) assisters.items().append(*hero);
      assisters.close_row();
    }
    return make_dataset_frame({{"tick", ticks.finish()},
                               {"victim_hero_id", victims.finish()},
                               {"attacker_hero_id", attackers.finish()},
                               {"assister_hero_ids", assisters.finish()}});
  }

  Result<frame::Frame, LoadFailure> build_damage() {
    // A failed Damage decode anywhere in the pass means no damage frame at all.
    if (damage_failure_)
      return make_err(LoadFailure{LoadFailure::Kind::DemoMessage, *damage_failure_});
    DamageColumns& d = damage_;
    return make_dataset_frame({
        {"tick", d.tick.finish()},
        {"damage", d.damage.finish()},
        {"pre_damage", d.pre_damage.finish()},
        {"victim_hero_id", d.victim_hero_id.finish()},
        {"attacker_hero_id", d.attacker_hero_id.finish()},
        {"victim_health_new", d.victim_health_new.finish()},
        {"hitgroup_id", d.hitgroup_id.finish()},
        {"crit_damage", d.crit_damage.finish()},
        {"attacker_class", d.attacker_class.finish()},
        {"victim_class", d.victim_class.finish()},
        {"victim_entity_id", d.victim_entity_id.finish()},
        {"ability_id", d.ability_id.finish()},
        {"damage_type", d.damage_type.finish()},
        {"citadel_type", d.citadel_type.finish()},
        {"damage_flags", d.damage_flags.finish()},
        {"is_melee", d.is_melee.finish()},
        {"melee_type", d.melee_type.finish()},
        {"damage_absorbed", d.damage_absorbed.finish()},
        {"victim_shield_new", d.victim_shield_new.finish()},
        {"victim_shield_max", d.victim_shield_max.finish()},
        {"server_tick", d.server_tick.finish()},
    });
  }

  // Holds one builder per output column, all filled together by on_damage.
  struct DamageColumns {
    frame::Int32Builder tick, damage;
    frame::Float32Builder pre_damage;
    frame::Int64Builder victim_hero_id, attacker_hero_id;
    frame::Int32Builder victim_health_new, hitgroup_id;
    frame::Float32Builder crit_damage;
    frame::UInt32Builder attacker_class, victim_class;
    frame::Int32Builder victim_entity_id;
    frame::UInt32Builder ability_id;
    frame::Int32Builder damage_type, citadel_type;
    frame::UInt64Builder damage_flags;
    frame::BooleanBuilder is_melee;
    frame::StringViewBuilder melee_type;
    frame::Float32Builder damage_absorbed;
    frame::Int32Builder victim_shield_new, victim_shield_max, server_tick;
  };

  // Set once from the wanted datasets. When kills are off, on_message returns before decoding;
  // when damage is off, on_damage drops results the pass has already decoded.
  bool kills_wanted_;
  bool damage_wanted_;
  std::vector<KillRecord> kills_;
  DamageColumns damage_;
  // The first undecodable message of each kind: it fails that dataset's frame.
  std::optional<std::string> kill_failure_;
  std::optional<std::string> damage_failure_;
};

}  // namespace

std::unique_ptr<DatasetCollector> make_kill_damage_collector(const WantedDatasets& wanted) {
  return std::make_unique<KillDamageCollector>(wanted);
}

}  // namespace quarn
