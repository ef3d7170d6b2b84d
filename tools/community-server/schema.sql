-- The community's database. Every rule lives here: the HTTP layer runs each request as one transaction
-- under the role anon (nobody signed in) or authenticated (the claims of a checked access token,
-- read back by auth.uid()), and row-level security, column privileges, checks and triggers decide the
-- rest. The auth schema belongs to the server's own sign-in service and is not reachable over REST.

create role anon nologin noinherit;
create role authenticated nologin noinherit;

create extension if not exists pgcrypto;

create schema auth;
grant usage on schema auth to anon, authenticated;
grant usage on schema public to anon, authenticated;

-- ---- Accounts and sign-in (the server's own) -------------------------------------------------------

create table auth.users (
    id uuid primary key default gen_random_uuid(),
    email text not null unique check (email = lower(email)),
    raw_app_meta_data jsonb not null default '{}'::jsonb,
    raw_user_meta_data jsonb not null default '{}'::jsonb,
    created_at timestamptz not null default now()
);

-- One sign-in identity of a user with one provider.
create table auth.identities (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users (id) on delete cascade,
    provider text not null check (provider in ('apple', 'google')),
    provider_id text not null,
    identity_data jsonb not null default '{}'::jsonb,
    created_at timestamptz not null default now(),
    unique (provider, provider_id)
);

-- The addresses whose profiles are the developer's; the server writes them at each start.
create table auth.developers (email text primary key check (email = lower(email)));

-- A browser sign-in waiting for its code exchange: single use, five minutes.
create table auth.flow_state (
    auth_code text primary key,
    user_id uuid not null references auth.users (id) on delete cascade,
    code_challenge text not null,
    created_at timestamptz not null default now()
);
create index flow_state_time on auth.flow_state (created_at);

create table auth.sessions (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users (id) on delete cascade,
    created_at timestamptz not null default now()
);

create index sessions_user on auth.sessions (user_id);

-- An ended session (signed out, its account deleted) is announced with its id, so
-- that the live chat closes the sockets it opened.
create function auth.sessions_after_delete() returns trigger
language plpgsql
as $$
begin
    perform pg_notify('sessions_ended', old.id::text);
    return null;
end
$$;
revoke execute on function auth.sessions_after_delete() from public;
create trigger sessions_after_delete after delete on auth.sessions
    for each row execute function auth.sessions_after_delete();

-- Every request of a signed-in caller starts here: a token whose session has ended (signed out,
-- the account deleted) is refused though it has not yet expired.
create function auth.require_session(p_claims text) returns void
language plpgsql stable security definer set search_path = pg_catalog, auth
as $$
declare
    v_claims jsonb := nullif(p_claims, '')::jsonb;
begin
    if v_claims ->> 'role' = 'authenticated'
       and not exists (select 1 from auth.sessions
                       where id = (v_claims ->> 'session_id')::uuid and user_id = (v_claims ->> 'sub')::uuid) then
        raise exception 'The sign-in has ended.' using errcode = 'PT401';
    end if;
end
$$;
revoke execute on function auth.require_session(text) from public;
grant execute on function auth.require_session(text) to anon, authenticated;

-- Refresh tokens by their SHA-256; each is used once and then revoked.
create table auth.refresh_tokens (
    token_hash text primary key,
    session_id uuid not null references auth.sessions (id) on delete cascade,
    revoked boolean not null default false,
    created_at timestamptz not null default now()
);

-- The signed-in user of the request, or null.
create function auth.uid() returns uuid
language sql stable
as $$
    select nullif(nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub', '')::uuid
$$;
grant execute on function auth.uid() to anon, authenticated;

-- ---- Profiles -----------------------------------------------------------------------------------

create table public.profiles (
    id uuid primary key references auth.users (id) on delete cascade,
    handle text not null
        constraint profiles_handle_check check (handle ~ '^[a-z0-9_]{3,24}$')
        constraint profiles_handle_key unique,
    is_developer boolean not null default false,
    rules_version integer not null default 0,
    created_at timestamptz not null default now()
);

-- A new profile: reserved names are refused, and so is any name for a banned sign-in identity (a new
-- account of a banned person cannot name itself either); the developer flag comes from the server's
-- list and the rules start unaccepted, whatever the row said.
create function public.profiles_before_insert() returns trigger
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    if exists (select 1 from public.bans b join auth.users u on u.email = b.email where u.id = new.id) then
        raise exception 'permission denied: a banned account cannot choose a name' using errcode = '42501';
    end if;
    if new.handle in ('vellora', 'admin', 'developer', 'support') then
        raise exception 'That name is reserved. Try another.'
            using errcode = '23514', hint = 'community_reserved';
    end if;
    new.is_developer := exists (
        select 1 from auth.users u join auth.developers d on d.email = u.email where u.id = new.id);
    new.rules_version := 0;
    new.created_at := now();
    return new;
end
$$;
revoke execute on function public.profiles_before_insert() from public;
create trigger profiles_before_insert before insert on public.profiles
    for each row execute function public.profiles_before_insert();

alter table public.profiles enable row level security;
create policy profiles_read on public.profiles for select to anon, authenticated using (true);
create policy profiles_insert_own on public.profiles for insert to authenticated with check (id = auth.uid());
grant select on public.profiles to anon, authenticated;
grant insert (id, handle) on public.profiles to authenticated;

-- Accepts a version of the community rules for the caller; a version never goes back.
create function public.accept_community_rules(p_version integer) returns void
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    if auth.uid() is null then
        raise exception 'permission denied for function accept_community_rules' using errcode = '42501';
    end if;
    if p_version is null or p_version < 1 then
        raise exception 'The rules version must be 1 or more.' using errcode = '22023';
    end if;
    update public.profiles set rules_version = greatest(rules_version, p_version) where id = auth.uid();
    if not found then
        raise exception 'Choose a name before joining the community' using errcode = 'P0002';
    end if;
end
$$;
revoke execute on function public.accept_community_rules(integer) from public;
grant execute on function public.accept_community_rules(integer) to authenticated;

-- ---- Launches -----------------------------------------------------------------------------------

create table public.launches (
    id bigint generated always as identity primary key,
    install_id uuid not null,
    user_id uuid references auth.users (id) on delete set null,
    platform text not null check (char_length(platform) between 1 and 40),
    build bigint not null check (build > 0),
    created_at timestamptz not null default now()
);
create index launches_install_time on public.launches (install_id, created_at desc);
create index launches_time on public.launches (created_at);
-- No policies and no grants: only record_launch writes here, and nobody reads over REST.
alter table public.launches enable row level security;

-- Records a launch of an install, at most one a minute, and at most 600 launches a minute of all
-- installs together (more: PT429, nothing written); launches older than a year are dropped.
create function public.record_launch(p_install uuid, p_platform text, p_build bigint) returns void
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    perform pg_advisory_xact_lock(hashtextextended('launches', 0));
    if (select count(*) from public.launches where created_at > now() - interval '1 minute') >= 600 then
        raise exception 'Too many launches just now.' using errcode = 'PT429';
    end if;
    delete from public.launches where created_at < now() - interval '1 year';
    if exists (select 1 from public.launches
               where install_id = p_install and created_at > now() - interval '1 minute') then
        raise exception 'This install''s launch was recorded less than a minute ago.' using errcode = 'PT429';
    end if;
    insert into public.launches (install_id, user_id, platform, build)
        values (p_install, auth.uid(), p_platform, p_build);
end
$$;
revoke execute on function public.record_launch(uuid, text, bigint) from public;
grant execute on function public.record_launch(uuid, text, bigint) to anon, authenticated;

-- Signs a person in with a provider: the identity is the provider's subject (the development sign-in
-- uses the address); a new identity joins the account of its verified address, or makes one (with the
-- provider's name, when it gave one), at most 120 new accounts a minute (more: PT429); the providers
-- are listed in the app metadata. The server's own.
create index users_time on auth.users (created_at);
create function auth.sign_in_identity(p_email text, p_provider text, p_subject text, p_full_name text) returns uuid
language plpgsql
as $$
declare
    v_user uuid;
begin
    select user_id into v_user from auth.identities where provider = p_provider and provider_id = p_subject;
    if v_user is null then
        select id into v_user from auth.users where email = p_email;
    end if;
    if v_user is null then
        perform pg_advisory_xact_lock(hashtextextended('new accounts', 0));
        if (select count(*) from auth.users where created_at > now() - interval '1 minute') >= 120 then
            raise exception 'Too many new accounts just now. Try again in a minute.' using errcode = 'PT429';
        end if;
        insert into auth.users (email, raw_user_meta_data)
            values (p_email, case when p_full_name is null then '{}'::jsonb
                                  else jsonb_build_object('full_name', p_full_name) end)
            on conflict (email) do nothing
            returning id into v_user;
        if v_user is null then
            select id into v_user from auth.users where email = p_email;
        end if;
    end if;
    insert into auth.identities (user_id, provider, provider_id, identity_data)
        values (v_user, p_provider, p_subject, jsonb_build_object('email', p_email, 'sub', p_subject))
        on conflict (provider, provider_id) do nothing;
    update auth.users
        set raw_app_meta_data = raw_app_meta_data
            || jsonb_build_object('provider', coalesce(raw_app_meta_data ->> 'provider', p_provider),
                                  'providers', (select jsonb_agg(distinct provider) from auth.identities
                                                where user_id = v_user))
        where id = v_user;
    return v_user;
end
$$;
revoke execute on function auth.sign_in_identity(text, text, text, text) from public;

-- The user as the sign-in service shows it.
create function auth.user_json(p_user uuid) returns json
language sql stable
as $$
    select json_build_object('id', upper(u.id::text), 'aud', 'authenticated', 'role', 'authenticated',
                             'email', u.email, 'app_metadata', u.raw_app_meta_data,
                             'user_metadata', u.raw_user_meta_data, 'created_at', u.created_at)
    from auth.users u where u.id = p_user
$$;
revoke execute on function auth.user_json(uuid) from public;

-- ---- Posting: questions, answers and the chat ------------------------------------------------------

-- Words nobody may post (matched as words, with common endings); the server's own.
create table auth.blocked_words (word text primary key check (word ~ '^[a-z0-9]+$'));
insert into auth.blocked_words (word) values ('idiot'), ('moron');

-- Bans hold the sign-in identity (the address), so a new account of the same identity stays banned.
create table public.bans (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null, -- kept after the account is deleted
    email text not null,
    reason text not null default '' constraint bans_reason_length check (char_length(reason) <= 1000),
    created_at timestamptz not null default now()
);

create table public.blocks (
    blocker_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    blocked_id uuid not null references auth.users (id) on delete cascade,
    created_at timestamptz not null default now(),
    primary key (blocker_id, blocked_id),
    constraint blocks_not_self check (blocker_id <> blocked_id)
);

-- Blocking someone already blocked changes nothing and is no failure: the row is skipped.
create function public.blocks_before_insert() returns trigger
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    if exists (select 1 from public.blocks where blocker_id = new.blocker_id and blocked_id = new.blocked_id) then
        return null;
    end if;
    return new;
end
$$;
revoke execute on function public.blocks_before_insert() from public;
create trigger blocks_before_insert before insert on public.blocks
    for each row execute function public.blocks_before_insert();

create function public.is_developer() returns boolean
language sql stable security definer set search_path = pg_catalog, public, auth
as $$ select coalesce((select is_developer from public.profiles where id = auth.uid()), false) $$;

-- Whether the caller blocked the person.
create function public.has_blocked(p_author uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public, auth
as $$ select exists (select 1 from public.blocks where blocker_id = auth.uid() and blocked_id = p_author) $$;

-- The people the caller blocked.
create function public.blocked_ids() returns uuid[]
language sql stable security definer set search_path = pg_catalog, public, auth
as $$ select coalesce(array_agg(blocked_id), '{}') from public.blocks where blocker_id = auth.uid() $$;

create function public.is_banned(p_user uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public, auth
as $$ select exists (select 1 from public.bans b join auth.users u on u.email = b.email where u.id = p_user) $$;

-- The caller when they may write this text: signed in, with a name, the rules accepted and no ban
-- (else 42501), and none of the refused words (else 23514, hint community_words).
create function public.require_writer(p_text text) returns uuid
language plpgsql stable security definer set search_path = pg_catalog, public, auth
as $$
declare
    v_user uuid := auth.uid();
    v_text text := lower(coalesce(p_text, ''));
    v_word text;
begin
    if v_user is null
       or not exists (select 1 from public.profiles where id = v_user and rules_version >= 1)
       or public.is_banned(v_user) then
        raise exception 'permission denied: choose a name, accept the rules and keep to them to post'
            using errcode = '42501';
    end if;
    for v_word in select word from auth.blocked_words loop
        if v_text ~ ('(^|[^[:alnum:]])' || v_word || '(s|es|ed|er|ers|ing|in)?($|[^[:alnum:]])') then
            raise exception 'Please keep it friendly: that wording isn''t allowed here.'
                using errcode = '23514', hint = 'community_words';
        end if;
    end loop;
    return v_user;
end
$$;

-- At most `p_count` rows of the caller in the table within the window (else PT429); callers of one
-- person wait for each other, so that racing posts are counted too.
create function public.require_rate(p_table text, p_user uuid, p_count integer, p_window interval) returns void
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
declare
    v_recent integer;
begin
    perform pg_advisory_xact_lock(hashtextextended(p_table || ':' || p_user::text, 0));
    execute format('select count(*) from public.%I where author_id = $1 and created_at > clock_timestamp() - $2', p_table)
        into v_recent using p_user, p_window;
    if v_recent >= p_count then
        raise exception 'You''re posting too fast. Wait a minute and try again.' using errcode = 'PT429';
    end if;
end
$$;
revoke execute on function public.require_rate(text, uuid, integer, interval) from public;

create table public.questions (
    id uuid primary key default gen_random_uuid(),
    author_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    title text not null constraint questions_title_length check (char_length(title) <= 120),
    body text not null default '' constraint questions_body_length check (char_length(body) <= 2000),
    moderation_state text not null default 'visible' check (moderation_state in ('visible', 'under_review', 'hidden')),
    answers_count integer not null default 0,
    answered_at timestamptz,
    created_at timestamptz not null default clock_timestamp()
);
create index questions_time on public.questions (created_at desc);

create table public.answers (
    id uuid primary key default gen_random_uuid(),
    question_id uuid not null references public.questions (id) on delete cascade,
    author_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    body text not null constraint answers_body_length check (char_length(body) between 1 and 4000),
    moderation_state text not null default 'visible' check (moderation_state in ('visible', 'under_review', 'hidden')),
    created_at timestamptz not null default clock_timestamp()
);
create index answers_question on public.answers (question_id, created_at);
create index answers_author_time on public.answers (author_id, created_at desc);

create table public.chat_messages (
    id uuid primary key default gen_random_uuid(),
    author_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    body text not null constraint chat_messages_body_length check (char_length(body) between 1 and 500),
    moderation_state text not null default 'visible' check (moderation_state in ('visible', 'under_review', 'hidden')),
    created_at timestamptz not null default clock_timestamp()
);
create index chat_messages_time on public.chat_messages (created_at desc);
create index chat_messages_author_time on public.chat_messages (author_id, created_at desc);
create index questions_author_time on public.questions (author_id, created_at desc);

-- A new post: the author is the caller, who must be allowed to write it; the state, the time and the
-- counts are the server's whatever the row said.
create function public.posts_before_insert() returns trigger
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    if tg_table_name = 'questions' then
        new.author_id := public.require_writer(new.title || ' ' || coalesce(new.body, ''));
        if char_length(btrim(coalesce(new.title, ''))) < 3 then
            raise exception 'Give your question a title.' using errcode = '23514', hint = 'community_length';
        end if;
        perform public.require_rate('questions', new.author_id, 5, interval '1 hour');
        new.answers_count := 0;
        new.answered_at := null;
    elsif tg_table_name = 'answers' then
        new.author_id := public.require_writer(new.body);
        -- Only under a question the author can see.
        if not exists (select 1 from public.questions q where q.id = new.question_id
                       and (q.author_id = new.author_id or public.is_developer()
                            or (q.moderation_state = 'visible' and not public.has_blocked(q.author_id)))) then
            raise exception 'No such question' using errcode = 'P0002';
        end if;
        if not public.is_developer() then
            perform public.require_rate('answers', new.author_id, 30, interval '1 hour');
        end if;
    else
        new.author_id := public.require_writer(new.body);
        perform public.require_rate('chat_messages', new.author_id, 10, interval '1 minute');
        -- The caller makes the id: one that a message the caller may not see already holds is skipped
        -- (nothing written), so that a refusal does not tell that the hidden message exists.
        if exists (select 1 from public.chat_messages m where m.id = new.id)
           and not public.can_see_post('message', new.id) then
            return null;
        end if;
    end if;
    new.moderation_state := 'visible';
    new.created_at := clock_timestamp();
    return new;
end
$$;
revoke execute on function public.posts_before_insert() from public;
create trigger questions_before_insert before insert on public.questions
    for each row execute function public.posts_before_insert();
create trigger answers_before_insert before insert on public.answers
    for each row execute function public.posts_before_insert();
create trigger chat_messages_before_insert before insert on public.chat_messages
    for each row execute function public.posts_before_insert();

-- A question's count of visible answers and when the developer first answered it visibly, kept as
-- answers come, go and change state: a count moves by one; the time is looked up again only when the
-- developer's earliest visible answer goes.
create function public.answers_after_change() returns trigger
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
declare
    v_was boolean := tg_op <> 'INSERT' and old.moderation_state = 'visible';
    v_is boolean := tg_op <> 'DELETE' and new.moderation_state = 'visible';
    v_row public.answers := case when tg_op = 'DELETE' then old else new end;
    v_by_developer boolean;
begin
    if v_was = v_is and (tg_op <> 'UPDATE' or (old.question_id = new.question_id and old.created_at = new.created_at)) then
        return null;
    end if;
    v_by_developer := exists (select 1 from public.profiles p where p.id = v_row.author_id and p.is_developer);
    if v_is and not v_was then
        update public.questions q set
            answers_count = q.answers_count + 1,
            answered_at = case when v_by_developer then least(q.answered_at, new.created_at) else q.answered_at end
            where q.id = new.question_id;
    elsif v_was and not v_is then
        update public.questions q set
            answers_count = greatest(q.answers_count - 1, 0),
            answered_at = case when v_by_developer and q.answered_at = old.created_at then
                                   (select min(a.created_at) from public.answers a join public.profiles p on p.id = a.author_id
                                    where a.question_id = old.question_id and a.moderation_state = 'visible'
                                      and p.is_developer and a.id <> old.id)
                               else q.answered_at end
            where q.id = old.question_id;
    else
        -- A visible answer moved in time or to another question: counted whole again, for both.
        update public.questions q set
            answers_count = (select count(*) from public.answers a where a.question_id = q.id and a.moderation_state = 'visible'),
            answered_at = (select min(a.created_at) from public.answers a join public.profiles p on p.id = a.author_id
                           where a.question_id = q.id and a.moderation_state = 'visible' and p.is_developer)
            where q.id in (old.question_id, new.question_id);
    end if;
    return null;
end
$$;
revoke execute on function public.answers_after_change() from public;
create trigger answers_after_change after insert or update or delete on public.answers
    for each row execute function public.answers_after_change();

-- Viewing: one's own posts and the developer see all; others see visible posts (answers only under a
-- visible question), nothing by people they blocked.
alter table public.questions enable row level security;
alter table public.answers enable row level security;
alter table public.chat_messages enable row level security;
alter table public.blocks enable row level security;
alter table public.bans enable row level security;

-- The caller, the developer flag and the blocked people are read once per statement (the sub-selects),
-- not once per row.
create policy questions_read on public.questions for select to anon, authenticated using (
    author_id = (select auth.uid()) or (select public.is_developer())
    or (moderation_state = 'visible' and not author_id = any ((select public.blocked_ids())::uuid[])));
create policy chat_messages_read on public.chat_messages for select to anon, authenticated using (
    author_id = (select auth.uid()) or (select public.is_developer())
    or (moderation_state = 'visible' and not author_id = any ((select public.blocked_ids())::uuid[])));
create policy answers_read on public.answers for select to anon, authenticated using (
    author_id = (select auth.uid()) or (select public.is_developer())
    or (moderation_state = 'visible' and not author_id = any ((select public.blocked_ids())::uuid[])
        and exists (select 1 from public.questions q where q.id = question_id and q.moderation_state = 'visible')));

create policy questions_insert_own on public.questions for insert to authenticated with check (author_id = auth.uid());
create policy answers_insert_own on public.answers for insert to authenticated with check (author_id = auth.uid());
create policy chat_messages_insert_own on public.chat_messages for insert to authenticated with check (author_id = auth.uid());
create policy questions_delete_own on public.questions for delete to authenticated using (author_id = auth.uid());
create policy answers_delete_own on public.answers for delete to authenticated using (author_id = auth.uid());
create policy chat_messages_delete_own on public.chat_messages for delete to authenticated using (author_id = auth.uid());

grant select on public.questions, public.answers, public.chat_messages to anon, authenticated;
grant insert (title, body) on public.questions to authenticated;
grant insert (question_id, body) on public.answers to authenticated;
grant insert (id, body) on public.chat_messages to authenticated;
grant delete on public.questions, public.answers, public.chat_messages to authenticated;

create policy blocks_own on public.blocks for all to authenticated
    using (blocker_id = auth.uid()) with check (blocker_id = auth.uid());
grant select, delete on public.blocks to authenticated;
grant insert (blocked_id) on public.blocks to authenticated;

create policy bans_developer on public.bans for select to authenticated using (public.is_developer());
grant select on public.bans to authenticated;

-- The posts with their authors' profiles, as the client reads them (the viewing rules are the tables').
create view public.question_feed with (security_invoker = true) as
    select q.id, q.author_id, q.title, q.body, q.answered_at, q.answers_count, q.moderation_state, q.created_at,
           case when p.id is null then null
                else json_build_object('id', p.id, 'handle', p.handle, 'is_developer', p.is_developer) end as author
    from public.questions q left join public.profiles p on p.id = q.author_id;
create view public.answer_feed with (security_invoker = true) as
    select a.id, a.question_id, a.author_id, a.body, a.moderation_state, a.created_at,
           case when p.id is null then null
                else json_build_object('id', p.id, 'handle', p.handle, 'is_developer', p.is_developer) end as author
    from public.answers a left join public.profiles p on p.id = a.author_id;
create view public.chat_feed with (security_invoker = true) as
    select m.id, m.author_id, m.body, m.moderation_state, m.created_at,
           case when p.id is null then null
                else json_build_object('id', p.id, 'handle', p.handle, 'is_developer', p.is_developer) end as author
    from public.chat_messages m left join public.profiles p on p.id = m.author_id;
grant select on public.question_feed, public.answer_feed, public.chat_feed to anon, authenticated;
revoke execute on function public.is_banned(uuid) from public;
revoke execute on function public.require_writer(text) from public;

-- ---- Reports, moderation and bans ------------------------------------------------------------------

-- Whether the caller may see the post, by the tables' viewing rules.
create function public.can_see_post(p_kind text, p_id uuid) returns boolean
language plpgsql stable security definer set search_path = pg_catalog, public, auth
as $$
declare
    v_author uuid;
    v_state text;
    v_question uuid;
begin
    if p_kind = 'question' then
        select author_id, moderation_state into v_author, v_state from public.questions where id = p_id;
    elsif p_kind = 'answer' then
        select author_id, moderation_state, question_id into v_author, v_state, v_question from public.answers where id = p_id;
    else
        select author_id, moderation_state into v_author, v_state from public.chat_messages where id = p_id;
    end if;
    if v_author is null then
        return false;
    end if;
    if v_author = auth.uid() or public.is_developer() then
        return true;
    end if;
    if v_state <> 'visible' or public.has_blocked(v_author) then
        return false;
    end if;
    return v_question is null
        or exists (select 1 from public.questions q where q.id = v_question and q.moderation_state = 'visible');
end
$$;
revoke execute on function public.can_see_post(text, uuid) from public;

create table public.reports (
    id uuid primary key default gen_random_uuid(),
    reporter_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    reason text not null check (reason in ('spam', 'harassment', 'hate', 'sexual', 'violence', 'self_harm', 'illegal',
                                           'copyright', 'other')),
    details text not null default '' constraint reports_details_length check (char_length(details) <= 1000),
    status text not null default 'open' check (status in ('open', 'actioned', 'dismissed')),
    target_kind text,
    question_id uuid references public.questions (id) on delete set null,
    answer_id uuid references public.answers (id) on delete set null,
    message_id uuid references public.chat_messages (id) on delete set null,
    -- Reserved for reports of things other than posts; reports of posts leave it empty.
    item_id uuid,
    reported_text text,
    reported_author_id uuid references auth.users (id) on delete set null,
    created_at timestamptz not null default clock_timestamp(),
    constraint reports_one_post check (num_nonnulls(question_id, answer_id, message_id) <= 1)
);
create unique index reports_once_question on public.reports (reporter_id, question_id) where question_id is not null;
create unique index reports_once_answer on public.reports (reporter_id, answer_id) where answer_id is not null;
create unique index reports_once_message on public.reports (reporter_id, message_id) where message_id is not null;
create index reports_open on public.reports (created_at) where status = 'open';
create index reports_reporter_time on public.reports (reporter_id, created_at desc);

-- A new report: the reporter is the caller (a writer); the kind, text and author are the post's, which
-- the caller must be able to see; three people put a post under review unless its author is the developer.
create function public.reports_before_insert() returns trigger
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
declare
    v_text text;
    v_author uuid;
begin
    new.reporter_id := public.require_writer('');
    perform public.require_rate_of('reports', 'reporter_id', new.reporter_id, 20, interval '1 hour');
    if num_nonnulls(new.question_id, new.answer_id, new.message_id) <> 1 then
        raise exception 'A report names one post.' using errcode = '22023';
    end if;
    if new.question_id is not null then
        new.target_kind := 'question';
        select concat_ws(E'\n', nullif(title, ''), nullif(body, '')), author_id into v_text, v_author
            from public.questions where id = new.question_id;
    elsif new.answer_id is not null then
        new.target_kind := 'answer';
        select body, author_id into v_text, v_author from public.answers where id = new.answer_id;
    else
        new.target_kind := 'message';
        select body, author_id into v_text, v_author from public.chat_messages where id = new.message_id;
    end if;
    -- A post the caller cannot see is no post: its report is refused as one that does not exist.
    if v_author is null or not public.can_see_post(new.target_kind, coalesce(new.question_id, new.answer_id, new.message_id)) then
        raise exception 'No such post' using errcode = '42501';
    end if;
    new.reported_text := v_text;
    new.reported_author_id := v_author;
    new.item_id := null;
    new.status := 'open';
    new.created_at := clock_timestamp();
    return new;
end
$$;
revoke execute on function public.reports_before_insert() from public;

create function public.require_rate_of(p_table text, p_column text, p_user uuid, p_count integer, p_window interval)
returns void
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
declare
    v_recent integer;
begin
    perform pg_advisory_xact_lock(hashtextextended(p_table || ':' || p_user::text, 0));
    execute format('select count(*) from public.%I where %I = $1 and created_at > clock_timestamp() - $2', p_table, p_column)
        into v_recent using p_user, p_window;
    if v_recent >= p_count then
        raise exception 'You''re posting too fast. Wait a minute and try again.' using errcode = 'PT429';
    end if;
end
$$;
revoke execute on function public.require_rate_of(text, text, uuid, integer, interval) from public;

create function public.reports_after_insert() returns trigger
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
declare
    v_reporters integer;
begin
    if exists (select 1 from public.profiles where id = new.reported_author_id and is_developer) then
        return null;
    end if;
    select count(distinct reporter_id) into v_reporters from public.reports
        where status = 'open' and (question_id = new.question_id or answer_id = new.answer_id or message_id = new.message_id);
    if v_reporters >= 3 then
        if new.question_id is not null then
            update public.questions set moderation_state = 'under_review' where id = new.question_id and moderation_state = 'visible';
        elsif new.answer_id is not null then
            update public.answers set moderation_state = 'under_review' where id = new.answer_id and moderation_state = 'visible';
        else
            update public.chat_messages set moderation_state = 'under_review' where id = new.message_id and moderation_state = 'visible';
        end if;
    end if;
    return null;
end
$$;
revoke execute on function public.reports_after_insert() from public;
create trigger reports_before_insert before insert on public.reports
    for each row execute function public.reports_before_insert();
create trigger reports_after_insert after insert on public.reports
    for each row execute function public.reports_after_insert();

alter table public.reports enable row level security;
create policy reports_insert_own on public.reports for insert to authenticated with check (reporter_id = auth.uid());
-- Only the developer reads reports.
create policy reports_read on public.reports for select to authenticated using (public.is_developer());
grant select on public.reports to authenticated;
grant insert (reason, details, question_id, answer_id, message_id) on public.reports to authenticated;

create function public.require_developer() returns void
language plpgsql stable security definer set search_path = pg_catalog, public, auth
as $$
begin
    if not public.is_developer() then
        raise exception 'permission denied: only the developer moderates' using errcode = '42501';
    end if;
end
$$;
revoke execute on function public.require_developer() from public;

-- Sets a post's visibility and closes every open report of it as actioned.
create function public.moderate_post(p_kind text, p_id uuid, p_state text) returns void
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    perform public.require_developer();
    if p_state is null or p_state not in ('visible', 'under_review', 'hidden') then
        raise exception 'Unknown state' using errcode = '22023';
    end if;
    if p_kind = 'question' then
        update public.questions set moderation_state = p_state where id = p_id;
    elsif p_kind = 'answer' then
        update public.answers set moderation_state = p_state where id = p_id;
    elsif p_kind = 'message' then
        update public.chat_messages set moderation_state = p_state where id = p_id;
    else
        raise exception 'Unknown kind' using errcode = '22023';
    end if;
    if not found then
        raise exception 'Nothing to moderate' using errcode = 'P0002';
    end if;
    update public.reports set status = 'actioned'
        where status = 'open' and case p_kind when 'question' then question_id = p_id
                                              when 'answer' then answer_id = p_id else message_id = p_id end;
end
$$;

create function public.moderate_close_report(p_report uuid, p_status text) returns void
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    perform public.require_developer();
    if p_status is null or p_status not in ('actioned', 'dismissed') then
        raise exception 'Unknown status' using errcode = '22023';
    end if;
    update public.reports set status = p_status where id = p_report and status = 'open';
    if not found then
        raise exception 'No open report with that id' using errcode = 'P0002';
    end if;
end
$$;

-- Bans the person's sign-in identity and hides everything they posted.
create function public.moderate_ban(p_user uuid, p_reason text) returns void
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
declare
    v_email text;
begin
    perform public.require_developer();
    select email into v_email from auth.users where id = p_user;
    if v_email is null then
        raise exception 'No such person' using errcode = 'P0002';
    end if;
    if p_user = auth.uid() then
        raise exception 'permission denied: the developer cannot ban themselves' using errcode = '42501';
    end if;
    if not exists (select 1 from public.bans where email = v_email) then
        insert into public.bans (user_id, email, reason) values (p_user, v_email, coalesce(p_reason, ''));
    end if;
    update public.questions set moderation_state = 'hidden' where author_id = p_user;
    update public.answers set moderation_state = 'hidden' where author_id = p_user;
    update public.chat_messages set moderation_state = 'hidden' where author_id = p_user;
end
$$;

create function public.moderate_unban(p_user uuid) returns void
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    perform public.require_developer();
    delete from public.bans where user_id = p_user
        or email = (select email from auth.users where id = p_user);
end
$$;

create function public.moderate_banned() returns table (user_id uuid, handle text, reason text, created_at timestamptz)
language plpgsql stable security definer set search_path = pg_catalog, public, auth
as $$
begin
    perform public.require_developer();
    return query
        select b.user_id, p.handle, b.reason, b.created_at
        from public.bans b left join public.profiles p on p.id = b.user_id
        order by b.created_at;
end
$$;
revoke execute on function public.moderate_post(text, uuid, text), public.moderate_close_report(uuid, text),
    public.moderate_ban(uuid, text), public.moderate_unban(uuid), public.moderate_banned() from public;
grant execute on function public.moderate_post(text, uuid, text), public.moderate_close_report(uuid, text),
    public.moderate_ban(uuid, text), public.moderate_unban(uuid), public.moderate_banned() to authenticated;

-- ---- The live chat ----------------------------------------------------------------------------------

-- Every change of a chat message is announced with its id only; listeners read the row again as
-- themselves, so the viewing rules decide what each one sees.
create function public.chat_messages_notify() returns trigger
language plpgsql security definer set search_path = pg_catalog, public, auth
as $$
begin
    perform pg_notify('chat_messages', tg_op || ':' || coalesce(new.id, old.id)::text);
    return null;
end
$$;
revoke execute on function public.chat_messages_notify() from public;
create trigger chat_messages_notify after insert or update or delete on public.chat_messages
    for each row execute function public.chat_messages_notify();
