PRAGMA foreign_keys = ON;

CREATE TABLE IF NOT EXISTS project_spaces (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    local_path TEXT NOT NULL UNIQUE,
    description TEXT,
    cover_image_path TEXT,
    color TEXT,
    is_archived INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch())
);

CREATE TABLE IF NOT EXISTS content_types (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    name_zh TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS scenes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL UNIQUE,
    name_zh TEXT NOT NULL,
    description_zh TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS media_files (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_space_id INTEGER NOT NULL,
    file_path TEXT NOT NULL UNIQUE,
    file_name TEXT NOT NULL,
    file_extension TEXT,
    media_type TEXT NOT NULL,
    mime_type TEXT,
    file_size_bytes INTEGER,
    duration_ms INTEGER,
    proxy_video_path TEXT,
    summary TEXT,
    content_type_id INTEGER,
    checksum_sha256 TEXT,
    import_source TEXT,
    imported_at INTEGER NOT NULL DEFAULT (unixepoch()),
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    FOREIGN KEY (project_space_id) REFERENCES project_spaces(id) ON DELETE CASCADE,
    FOREIGN KEY (content_type_id) REFERENCES content_types(id) ON DELETE SET NULL
);

CREATE TABLE IF NOT EXISTS media_file_categories (
    media_file_id INTEGER NOT NULL,
    category_id INTEGER NOT NULL,
    PRIMARY KEY (media_file_id, category_id),
    FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE CASCADE,
    FOREIGN KEY (category_id) REFERENCES categories(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS media_file_scenes (
    media_file_id INTEGER NOT NULL,
    scene_id INTEGER NOT NULL,
    PRIMARY KEY (media_file_id, scene_id),
    FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE CASCADE,
    FOREIGN KEY (scene_id) REFERENCES scenes(id) ON DELETE CASCADE
);

INSERT OR IGNORE INTO content_types (code) VALUES
    ('talking_head'),
    ('interview'),
    ('conversation'),
    ('podcast'),
    ('speech'),
    ('presentation'),
    ('tutorial'),
    ('screen_recording'),
    ('vlog'),
    ('documentary'),
    ('news'),
    ('movie_tv'),
    ('animation'),
    ('gaming'),
    ('music'),
    ('commercial'),
    ('surveillance'),
    ('other');

INSERT OR IGNORE INTO categories (code, name_zh) VALUES
    ('business', '商务'),
    ('technology', '科技'),
    ('education', '教育'),
    ('finance', '财经'),
    ('sports', '体育'),
    ('travel', '旅行'),
    ('food', '美食'),
    ('fashion', '时尚'),
    ('beauty', '美妆'),
    ('lifestyle', '生活'),
    ('entertainment', '娱乐'),
    ('music', '音乐'),
    ('gaming', '游戏'),
    ('automotive', '汽车'),
    ('nature', '自然'),
    ('city', '城市'),
    ('architecture', '建筑'),
    ('animal', '动物'),
    ('health', '健康'),
    ('fitness', '健身'),
    ('culture', '文化'),
    ('art', '艺术'),
    ('science', '科学'),
    ('history', '历史'),
    ('product', '产品'),
    ('event', '活动');

INSERT OR IGNORE INTO scenes (code, name_zh, description_zh) VALUES
    ('office', '办公室', '公司、工位、会议办公区'),
    ('meeting_room', '会议室', '会议、商务讨论'),
    ('classroom', '教室', '学校、培训教室'),
    ('studio', '摄影棚/演播室', '摄影棚、直播间、演播厅'),
    ('home', '家庭住宅', '无法进一步确定具体房间'),
    ('living_room', '客厅', '沙发、电视等生活空间'),
    ('bedroom', '卧室', '床、衣柜等'),
    ('kitchen', '厨房', '烹饪空间'),
    ('bathroom', '浴室/卫生间', '洗浴、卫生间'),
    ('restaurant', '餐厅', '正式餐厅、饭店'),
    ('cafe', '咖啡馆', '咖啡厅、茶饮空间'),
    ('bar', '酒吧', '酒吧、夜店'),
    ('shop', '商店', '普通零售空间'),
    ('supermarket', '超市', '商超、便利店'),
    ('mall', '商场', '商业综合体'),
    ('hotel', '酒店', '酒店公共区域'),
    ('gym', '健身房', '健身、训练场所'),
    ('hospital', '医院', '医疗场所'),
    ('laboratory', '实验室', '科研、实验环境'),
    ('factory', '工厂', '工业生产环境'),
    ('warehouse', '仓库', '仓储、物流'),
    ('workshop', '车间/工作室', '制作、维修空间'),
    ('stage', '舞台', '演出、演讲舞台'),
    ('auditorium', '礼堂/剧场', '观众席、电影院、剧院'),
    ('exhibition', '展馆', '展会、博物馆、画廊'),
    ('airport', '机场', '航站楼等'),
    ('station', '车站', '火车站、地铁站、汽车站'),
    ('vehicle_interior', '交通工具内部', '汽车、火车、飞机内部'),
    ('street', '街道', '城市道路、人行道'),
    ('city', '城市', '泛城市环境'),
    ('building_exterior', '建筑外部', '建筑物外景'),
    ('residential_area', '住宅区', '小区、社区'),
    ('parking_lot', '停车场', '室内/室外停车区域'),
    ('park', '公园', '城市公园、绿地'),
    ('plaza', '广场', '城市广场、公共空间'),
    ('sports_field', '运动场', '足球场、篮球场等'),
    ('stadium', '体育场馆', '体育馆、竞技场'),
    ('playground', '游乐场', '儿童乐园、游乐设施'),
    ('road', '公路', '公路、高速、乡村道路'),
    ('bridge', '桥梁', '桥面、桥梁环境'),
    ('countryside', '乡村', '村庄、田园'),
    ('farm', '农场', '农田、牧场'),
    ('forest', '森林', '树林、丛林'),
    ('mountain', '山地', '山峰、山区'),
    ('grassland', '草原', '草地、牧场景观'),
    ('desert', '沙漠', '沙地、荒漠'),
    ('beach', '海滩', '沙滩、海岸'),
    ('ocean', '海洋', '海面、海上'),
    ('lake', '湖泊', '湖边、湖面'),
    ('river', '河流', '河岸、河面'),
    ('waterfall', '瀑布', '瀑布环境'),
    ('snow', '冰雪环境', '雪地、冰川'),
    ('sky', '天空', '天空、云层为主体'),
    ('underwater', '水下', '海底、泳池水下'),
    ('virtual', '虚拟场景', '游戏、CG、虚拟空间'),
    ('screen', '屏幕内容', '录屏、PPT、网页等'),
    ('unknown', '未知', '无法判断');

CREATE TABLE IF NOT EXISTS media_file_metadata (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    media_file_id INTEGER NOT NULL,
    metadata_key TEXT NOT NULL,
    metadata_value TEXT,
    value_type TEXT NOT NULL DEFAULT 'text',
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    UNIQUE (media_file_id, metadata_key),
    FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS shot_understandings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    shot_id INTEGER NOT NULL UNIQUE,
    result_json TEXT NOT NULL CHECK (json_valid(result_json)),
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch())
);

CREATE TABLE IF NOT EXISTS transcripts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_space_id INTEGER NOT NULL,
    media_file_id INTEGER NOT NULL,
    language TEXT,
    task_type TEXT NOT NULL DEFAULT 'transcription',
    engine_name TEXT,
    engine_version TEXT,
    status TEXT NOT NULL DEFAULT 'pending',
    plain_text TEXT,
    raw_result_json TEXT,
    started_at INTEGER,
    completed_at INTEGER,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    FOREIGN KEY (project_space_id) REFERENCES project_spaces(id) ON DELETE CASCADE,
    FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS transcript_segments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    transcript_id INTEGER NOT NULL,
    speaker_id INTEGER,
    segment_index INTEGER NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    text TEXT NOT NULL,
    words_json TEXT,
    vad_ids TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(vad_ids) AND json_type(vad_ids) = 'array'),
    confidence REAL,
    language TEXT,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    UNIQUE (transcript_id, segment_index),
    FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE CASCADE,
    FOREIGN KEY (speaker_id) REFERENCES speakers(id) ON DELETE SET NULL
);

CREATE TABLE IF NOT EXISTS transcript_deleted_text_ranges (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    transcript_id INTEGER NOT NULL,
    segment_id INTEGER NOT NULL,
    start_offset INTEGER NOT NULL,
    end_offset INTEGER NOT NULL,
    text TEXT NOT NULL,
    removal_type TEXT NOT NULL DEFAULT 'manual' CHECK (removal_type IN ('manual', 'duplicate', 'filler')),
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    UNIQUE (transcript_id, segment_id, start_offset, end_offset),
    FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE CASCADE,
    FOREIGN KEY (segment_id) REFERENCES transcript_segments(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS transcript_deleted_gaps (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    transcript_id INTEGER NOT NULL,
    gap_key TEXT NOT NULL,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    UNIQUE (transcript_id, gap_key),
    FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS transcript_highlighted_text_ranges (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    transcript_id INTEGER NOT NULL,
    segment_id INTEGER NOT NULL,
    tag_id INTEGER,
    start_offset INTEGER NOT NULL,
    end_offset INTEGER NOT NULL,
    text TEXT NOT NULL,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    UNIQUE (transcript_id, segment_id, start_offset, end_offset),
    FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE CASCADE,
    FOREIGN KEY (segment_id) REFERENCES transcript_segments(id) ON DELETE CASCADE,
    FOREIGN KEY (tag_id) REFERENCES tags(id) ON DELETE SET NULL
);

CREATE TABLE IF NOT EXISTS transcript_timeline_region_times (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    transcript_id INTEGER NOT NULL,
    region_type TEXT NOT NULL CHECK (region_type IN ('deleted', 'highlighted')),
    region_id TEXT NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    UNIQUE (transcript_id, region_type, region_id),
    FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE CASCADE
);

-- How often each transcript's loaded form (its row, segments, text marks and speaker names) has
-- changed: the triggers at the end of this script move it forward on every write, whichever
-- connection or program makes it, so a copy held in memory can tell that it is still current.
-- No foreign key: the triggers add and remove the row with its transcript.
CREATE TABLE IF NOT EXISTS transcript_generations (
    transcript_id INTEGER PRIMARY KEY,
    generation INTEGER NOT NULL
);

-- Media files whose transcript was committed while its search part in the vector database (the
-- search documents, their full-text rows, the vectors of replaced segments) was not yet written
-- after it: set in the transcript write's own transaction, cleared once the search part is written
-- from the committed transcript. `mark` moves forward at every set, so a rebuild clears only the
-- mark it read, never one a later write set meanwhile.
CREATE TABLE IF NOT EXISTS transcript_search_refresh (
    media_file_id INTEGER PRIMARY KEY,
    mark INTEGER NOT NULL,
    FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE CASCADE
);

-- Transcript segments whose subtitle vector in the vector database is missing or was made from
-- another text: set when the vectors of a save could not be stored, or by an edit that changed a
-- segment's text; cleared once a vector of the text the segment still holds is stored. Kept here
-- rather than beside the vectors so that it can be written while the vector database refuses
-- writes. `mark` moves forward at every set, as in transcript_search_refresh.
CREATE TABLE IF NOT EXISTS subtitle_vector_refresh (
    segment_id INTEGER PRIMARY KEY,
    mark INTEGER NOT NULL,
    FOREIGN KEY (segment_id) REFERENCES transcript_segments(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS vads (
    id INTEGER PRIMARY KEY,
    video_id INTEGER NOT NULL,
    transcript_id INTEGER,
    segment_index INTEGER NOT NULL,
    start_time REAL NOT NULL,
    end_time REAL NOT NULL,
    speaker_id INTEGER,
    confidence REAL,
    channel_index INTEGER,
    emotion TEXT,
    emotion_confidence REAL,
    valence REAL,
    arousal REAL,
    dominance REAL,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    CHECK (end_time >= start_time),
    CHECK (confidence IS NULL OR (confidence >= 0.0 AND confidence <= 1.0)),
    CHECK (emotion_confidence IS NULL OR (emotion_confidence >= 0.0 AND emotion_confidence <= 1.0)),
    UNIQUE (video_id, segment_index),
    FOREIGN KEY (video_id) REFERENCES media_files(id) ON DELETE CASCADE,
    FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE SET NULL,
    FOREIGN KEY (speaker_id) REFERENCES speakers(id) ON DELETE SET NULL
);

CREATE TABLE IF NOT EXISTS tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_space_id INTEGER,
    name TEXT NOT NULL,
    color TEXT,
    description TEXT,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    UNIQUE (project_space_id, name),
    FOREIGN KEY (project_space_id) REFERENCES project_spaces(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS speakers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_space_id INTEGER,
    display_name TEXT NOT NULL,
    speaker_code TEXT,
    face_image_path TEXT,
    face_embedding_json TEXT,
    voice_profile_json TEXT,
    notes TEXT,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    UNIQUE (project_space_id, display_name),
    FOREIGN KEY (project_space_id) REFERENCES project_spaces(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS audio_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    media_file_id INTEGER NOT NULL,
    transcript_id INTEGER,
    event_type TEXT NOT NULL,
    label TEXT NOT NULL,
    start_ms INTEGER NOT NULL,
    end_ms INTEGER NOT NULL,
    confidence REAL,
    payload_json TEXT,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE CASCADE,
    FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE SET NULL
);

CREATE TABLE IF NOT EXISTS soundevents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL,
    start_time REAL NOT NULL,
    end_time REAL NOT NULL,
    event_id TEXT NOT NULL,
    event_index INTEGER NOT NULL,
    label TEXT NOT NULL,
    confidence REAL NOT NULL,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    CHECK (end_time > start_time),
    CHECK (confidence >= 0.0 AND confidence <= 1.0),
    UNIQUE (video_id, start_time, end_time, event_id),
    FOREIGN KEY (video_id) REFERENCES media_files(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS sound_event_labels (
    model_index INTEGER PRIMARY KEY,
    audioset_id TEXT NOT NULL UNIQUE,
    english_name TEXT NOT NULL,
    chinese_name TEXT NOT NULL,
    category TEXT NOT NULL CHECK (category IN ('speech', 'human', 'music', 'animal', 'vehicle', 'machine', 'household', 'nature', 'impact', 'alarm', 'crowd', 'other')),
    threshold REAL NOT NULL DEFAULT 0.55 CHECK (threshold >= 0.0 AND threshold <= 1.0),
    searchable INTEGER NOT NULL DEFAULT 1 CHECK (searchable IN (0, 1)),
    enabled INTEGER NOT NULL DEFAULT 1 CHECK (enabled IN (0, 1))
);

CREATE TABLE IF NOT EXISTS highlights (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    video_id INTEGER NOT NULL,
    start_time REAL NOT NULL,
    end_time REAL NOT NULL,
    score REAL NOT NULL,
    highlight_type TEXT NOT NULL,
    title TEXT,
    reason TEXT,
    content_score REAL NOT NULL DEFAULT 0,
    emotion_score REAL NOT NULL DEFAULT 0,
    audio_score REAL NOT NULL DEFAULT 0,
    visual_score REAL NOT NULL DEFAULT 0,
    novelty_score REAL NOT NULL DEFAULT 0,
    context_score REAL NOT NULL DEFAULT 0,
    social_score REAL NOT NULL DEFAULT 0,
    reaction_score REAL NOT NULL DEFAULT 0,
    source TEXT NOT NULL DEFAULT 'auto',
    selected INTEGER NOT NULL DEFAULT 0 CHECK (selected IN (0, 1)),
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    CHECK (end_time > start_time),
    CHECK (score >= 0.0 AND score <= 1.0),
    FOREIGN KEY (video_id) REFERENCES media_files(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_highlights_video_score ON highlights(video_id, score DESC, start_time ASC);

CREATE TABLE IF NOT EXISTS operation_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_space_id INTEGER,
    media_file_id INTEGER,
    transcript_id INTEGER,
    action TEXT NOT NULL,
    actor TEXT NOT NULL DEFAULT 'system',
    level TEXT NOT NULL DEFAULT 'info',
    message TEXT NOT NULL,
    payload_json TEXT,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    FOREIGN KEY (project_space_id) REFERENCES project_spaces(id) ON DELETE SET NULL,
    FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE SET NULL,
    FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE SET NULL
);

CREATE TABLE IF NOT EXISTS task_executions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_space_id INTEGER,
    media_file_id INTEGER,
    task_type TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    engine_name TEXT,
    parameters_json TEXT,
    result_json TEXT,
    error_message TEXT,
    progress REAL,
    queued_at INTEGER,
    started_at INTEGER,
    completed_at INTEGER,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    FOREIGN KEY (project_space_id) REFERENCES project_spaces(id) ON DELETE SET NULL,
    FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE SET NULL
);

CREATE TABLE IF NOT EXISTS data_statistics (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_space_id INTEGER,
    media_file_id INTEGER,
    stat_scope TEXT NOT NULL,
    stat_name TEXT NOT NULL,
    stat_value REAL NOT NULL,
    stat_unit TEXT,
    bucket_date TEXT,
    payload_json TEXT,
    created_at INTEGER NOT NULL DEFAULT (unixepoch()),
    updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
    FOREIGN KEY (project_space_id) REFERENCES project_spaces(id) ON DELETE CASCADE,
    FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_media_files_project_space_id ON media_files(project_space_id);
CREATE INDEX IF NOT EXISTS idx_media_file_metadata_media_file_id ON media_file_metadata(media_file_id);
CREATE INDEX IF NOT EXISTS idx_transcripts_media_file_id ON transcripts(media_file_id);
CREATE INDEX IF NOT EXISTS idx_transcripts_media_file_updated ON transcripts(media_file_id, updated_at, id);
CREATE INDEX IF NOT EXISTS idx_transcripts_project_space_id ON transcripts(project_space_id);
CREATE INDEX IF NOT EXISTS idx_transcript_segments_transcript_id ON transcript_segments(transcript_id);
CREATE INDEX IF NOT EXISTS idx_transcript_segments_transcript_start ON transcript_segments(transcript_id, start_ms, id, end_ms, speaker_id);
CREATE INDEX IF NOT EXISTS idx_transcript_segments_speaker_id ON transcript_segments(speaker_id);
CREATE INDEX IF NOT EXISTS idx_transcript_deleted_text_ranges_transcript_id ON transcript_deleted_text_ranges(transcript_id);
CREATE INDEX IF NOT EXISTS idx_transcript_deleted_text_ranges_segment_id ON transcript_deleted_text_ranges(segment_id);
CREATE INDEX IF NOT EXISTS idx_transcript_deleted_gaps_transcript_id ON transcript_deleted_gaps(transcript_id);
CREATE INDEX IF NOT EXISTS idx_transcript_highlighted_text_ranges_transcript_id ON transcript_highlighted_text_ranges(transcript_id);
CREATE INDEX IF NOT EXISTS idx_transcript_highlighted_text_ranges_segment_id ON transcript_highlighted_text_ranges(segment_id);
CREATE INDEX IF NOT EXISTS idx_tags_project_space_id ON tags(project_space_id);
CREATE INDEX IF NOT EXISTS idx_speakers_project_space_id ON speakers(project_space_id);
CREATE INDEX IF NOT EXISTS idx_audio_events_media_file_id ON audio_events(media_file_id);
CREATE INDEX IF NOT EXISTS idx_soundevents_video_id_time ON soundevents(video_id, start_time, end_time);
CREATE INDEX IF NOT EXISTS idx_soundevents_label ON soundevents(label);
CREATE INDEX IF NOT EXISTS idx_sound_event_labels_category ON sound_event_labels(category);
CREATE INDEX IF NOT EXISTS idx_sound_event_labels_enabled_searchable ON sound_event_labels(enabled, searchable);
CREATE INDEX IF NOT EXISTS idx_operation_logs_project_space_id ON operation_logs(project_space_id);
CREATE INDEX IF NOT EXISTS idx_operation_logs_created_at ON operation_logs(created_at);
CREATE INDEX IF NOT EXISTS idx_task_executions_status ON task_executions(status);
CREATE INDEX IF NOT EXISTS idx_task_executions_project_space_id ON task_executions(project_space_id);
CREATE INDEX IF NOT EXISTS idx_data_statistics_scope_name ON data_statistics(stat_scope, stat_name);

-- Transcript generations: every transcript has its row from its first insert (those written before
-- these triggers existed get theirs here), and each write moves it forward by a plain update, which
-- costs little even when one statement moves a thousand segments.
INSERT OR IGNORE INTO transcript_generations (transcript_id, generation) SELECT id, 0 FROM transcripts;
CREATE TRIGGER IF NOT EXISTS transcripts_generation_insert AFTER INSERT ON transcripts BEGIN
    INSERT OR IGNORE INTO transcript_generations (transcript_id, generation) VALUES (NEW.id, 0);
END;
CREATE TRIGGER IF NOT EXISTS transcripts_generation_update AFTER UPDATE ON transcripts BEGIN
    UPDATE transcript_generations SET generation = generation + 1 WHERE transcript_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS transcripts_generation_delete AFTER DELETE ON transcripts BEGIN
    DELETE FROM transcript_generations WHERE transcript_id = OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS transcript_segments_generation_insert AFTER INSERT ON transcript_segments BEGIN
    UPDATE transcript_generations SET generation = generation + 1 WHERE transcript_id = NEW.transcript_id;
END;
CREATE TRIGGER IF NOT EXISTS transcript_segments_generation_update AFTER UPDATE ON transcript_segments BEGIN
    UPDATE transcript_generations SET generation = generation + 1 WHERE transcript_id = NEW.transcript_id;
END;
CREATE TRIGGER IF NOT EXISTS transcript_segments_generation_delete AFTER DELETE ON transcript_segments BEGIN
    UPDATE transcript_generations SET generation = generation + 1 WHERE transcript_id = OLD.transcript_id;
END;
CREATE TRIGGER IF NOT EXISTS transcript_deleted_text_ranges_generation_insert AFTER INSERT ON transcript_deleted_text_ranges BEGIN
    UPDATE transcript_generations SET generation = generation + 1 WHERE transcript_id = NEW.transcript_id;
END;
CREATE TRIGGER IF NOT EXISTS transcript_deleted_text_ranges_generation_update AFTER UPDATE ON transcript_deleted_text_ranges BEGIN
    UPDATE transcript_generations SET generation = generation + 1 WHERE transcript_id = NEW.transcript_id;
END;
CREATE TRIGGER IF NOT EXISTS transcript_deleted_text_ranges_generation_delete AFTER DELETE ON transcript_deleted_text_ranges BEGIN
    UPDATE transcript_generations SET generation = generation + 1 WHERE transcript_id = OLD.transcript_id;
END;
CREATE TRIGGER IF NOT EXISTS transcript_highlighted_text_ranges_generation_insert AFTER INSERT ON transcript_highlighted_text_ranges BEGIN
    UPDATE transcript_generations SET generation = generation + 1 WHERE transcript_id = NEW.transcript_id;
END;
CREATE TRIGGER IF NOT EXISTS transcript_highlighted_text_ranges_generation_update AFTER UPDATE ON transcript_highlighted_text_ranges BEGIN
    UPDATE transcript_generations SET generation = generation + 1 WHERE transcript_id = NEW.transcript_id;
END;
CREATE TRIGGER IF NOT EXISTS transcript_highlighted_text_ranges_generation_delete AFTER DELETE ON transcript_highlighted_text_ranges BEGIN
    UPDATE transcript_generations SET generation = generation + 1 WHERE transcript_id = OLD.transcript_id;
END;
CREATE TRIGGER IF NOT EXISTS speakers_generation_rename AFTER UPDATE OF display_name ON speakers BEGIN
    UPDATE transcript_generations SET generation = generation + 1
        WHERE transcript_id IN (SELECT transcript_id FROM transcript_segments WHERE speaker_id = NEW.id);
END;
